#include "App/Shell/ModelOperations.h"

namespace orvane {

ModelOperations ModelOperations::standard(AppModel &model) {
    Q_UNUSED(model);
    // Each operation joins here, as a call on the model, once the model offers it.
    return {};
}

} // namespace orvane
