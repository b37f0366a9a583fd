// The 30-second polling of the selected conversation.
//
// Least form until polling is built in full: each tick flushes the read state and, while live
// sync is not healthy, refreshes; it does not yet enforce the offline access window.

#include "App/AppModel/AppModel.h"

#include "Platform/AsyncSleep.h"

namespace orvane {

void AppModel::startPolling() {
    if (pollingTask)
        pollingTask->cancel();
    pollingTask = TaskHandle::start(
        [model = QPointer<AppModel>(this)](CancelToken token) { return runPolling(model, token); });
}

QCoro::Task<void> AppModel::runPolling(QPointer<AppModel> model, CancelToken token) {
    while (model) {
        co_await sleepFor(kPollingInterval, token, *model->m_environment.clock);
        if (!model)
            co_return;
        model->flushReadState();
        if (!model->relayHealthy && model->m_online && !model->m_isDemo && model->isApplicationActive())
            co_await model->refresh();
    }
}

} // namespace orvane
