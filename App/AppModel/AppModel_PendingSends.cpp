// Pending sends: the offline queue's drain.
//
// Least form until the send pipeline is built: the drain has nothing to send with and ends at
// once; queued intents stay in the cache and in pendingOperations.

#include "App/AppModel/AppModel.h"

namespace orvane {

void AppModel::drainOfflineQueueTask() {
    TaskHandle::start([model = QPointer<AppModel>(this)](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->drainOfflineQueue();
    }).detach();
}

QCoro::Task<void> AppModel::drainOfflineQueue() {
    co_return;
}

} // namespace orvane
