// The network coming and going, the machine waking, the application quitting, and the refresh
// entry that the Refresh command, polling and live sync share.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Session/StartCacheRead.h"

#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::pathDidUpdate(Reachability::Status status) {
    const bool satisfied = status == Reachability::Status::satisfied;
    const bool cameBack = !m_online && satisfied;
    // The demo needs no network.
    setOnline(m_isDemo || satisfied);
    if (!m_online) {
        setStatus(QStringLiteral("Offline · drafts stay on this computer"));
        co_return;
    }
    // The bootstrap or the refresh that follows writes the status line.
    if (cameBack)
        co_await onlineStateChanged();
}

QCoro::Task<void> AppModel::onlineStateChanged() {
    if (!m_online || m_signingOut)
        co_return;
    const QPointer<AppModel> model(this);
    // Polling starts only with a successful bootstrap: without it, the session never came up.
    if (service && !pollingTask && !m_busy) {
        co_await bootstrap();
    } else {
        flushReadState();
        co_await refresh();
    }
    if (model)
        model->drainOfflineQueueTask();
}

void AppModel::systemDidWake() {
    // The last reported path stands; the monitor reports a change by itself.
    TaskHandle::start([model = QPointer<AppModel>(this)](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->onlineStateChanged();
    }).detach();
}

void AppModel::applicationWillTerminate() {
    // A cache start-up is still opening is closed unread.
    if (m_startCacheRead)
        m_startCacheRead->cancel();
    if (repository)
        repository->close();
}

void AppModel::flushReadState() {
    if (!m_online)
        return;
    const QList<QString> conversationIDs = locallyReadThrough.keys();
    for (const QString &conversationID : conversationIDs)
        markRead(conversationID);
}

QCoro::Task<void> AppModel::refresh() {
    if (connectFailed && service && !m_busy && m_online) {
        if (connectRetryTask)
            connectRetryTask->cancel();
        connectRetryDelay = kInitialConnectRetryDelay;
        co_await bootstrap();
        co_return;
    }
    if (!m_selectedID || !m_online)
        co_return;
    setIssue(std::nullopt);
    const QPointer<AppModel> model(this);
    co_await refreshSelectedConversation(*m_selectedID, selectionVersion);
    if (model)
        model->markVisibleConversationRead();
}

} // namespace orvane
