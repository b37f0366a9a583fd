// Names of direct and group conversations whose server title is a placeholder.
//
// Least form until names are resolved: a restart cancels the running resolution and the
// placeholders stay.

#include "App/AppModel/AppModel.h"

namespace orvane {

void AppModel::resolveConversationNames() {
    if (conversationNamesTask)
        conversationNamesTask->cancel();
}

} // namespace orvane
