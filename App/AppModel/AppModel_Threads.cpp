#include "App/AppModel/AppModel.h"

namespace orvane {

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
