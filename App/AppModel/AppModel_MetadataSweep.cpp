// The sweep that refreshes the conversations' metadata from Google.
//
// Least form until the sweep is built: a restart cancels the running sweep and starts none.

#include "App/AppModel/AppModel.h"

namespace orvane {

void AppModel::startMetadataSweep() {
    if (inventoryMetadataTask)
        inventoryMetadataTask->cancel();
}

} // namespace orvane
