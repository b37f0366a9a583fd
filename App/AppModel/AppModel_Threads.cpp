#include "App/AppModel/AppModel.h"

namespace orvane {

namespace {

QCoro::Task<void> closeThreadOf(QPointer<AppModel> model) {
    if (model)
        co_await model->closeThread();
}

} // namespace

void AppModel::startClosingThread() {
    closeThreadOf(QPointer(this));
}

QCoro::Task<void> AppModel::closeThread() {
    // Saving the thread's draft and putting the conversation's own draft back come with the
    // draft operations.
    threadVersion = QUuid::createUuid();
    setThreadOlderToken(std::nullopt);
    setLoadingOlderThread(false);
    setThread(std::nullopt);
    setThreadMessages({});
    if (!palette())
        setFocusComposer(QUuid::createUuid());
    co_return;
}

} // namespace orvane
