// The 30-second heartbeat: the offline access window enforced on every message held in memory,
// the visible conversation marked read, read state flushed and, while live sync is down, a refresh.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "Platform/AsyncSleep.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

#include <QSet>

namespace orvane {

// Cancels the previous loop first, so that a repeated call does not leave two running. The task
// holds the model through a QPointer and so does not keep it alive.
void AppModel::startPolling() {
    if (pollingTask)
        pollingTask->cancel();
    pollingTask = TaskHandle::start(
        [model = QPointer<AppModel>(this)](CancelToken token) { return runPolling(model, token); });
}

QCoro::Task<void> AppModel::runPolling(QPointer<AppModel> model, CancelToken token) {
    while (model && !token.isCancelled()) {
        // The wait comes first, so the first check happens one interval after the start.
        co_await sleepFor(kPollingInterval, token, *model->m_environment.clock);
        if (token.isCancelled() || !model)
            co_return;
        // Awaited before the steps below, so that expired content is dropped before the visible
        // conversation is marked read.
        co_await model->checkSelectedAccess();
        if (!model)
            co_return;
        model->markVisibleConversationRead();
        model->flushReadState();
        // The refresh is awaited and the next interval starts after it, so a slow one delays the
        // next beat rather than overlapping it.
        if (model->m_online && !model->m_isDemo && model->isApplicationActive() && !model->relayHealthy)
            co_await model->refresh();
    }
}

QCoro::Task<void> AppModel::checkSelectedAccess() {
    const std::shared_ptr<EncryptedRepository> cache = repository;
    if (!cache)
        co_return;
    const qint64 session = sessionVersion;
    // Collected before the first wait, because the lists may change during one. The set asks for
    // each conversation's lease once, however many messages it has.
    QSet<QString> conversationIDs;
    for (const QList<ChatMessage> *list : {&m_messages, &m_threadMessages, &m_cachedResults, &m_remoteResults}) {
        for (const ChatMessage &message : *list)
            conversationIDs.insert(message.spaceID);
    }
    if (m_selectedSearchMessage)
        conversationIDs.insert(m_selectedSearchMessage->spaceID);
    if (m_thread)
        conversationIDs.insert(m_thread->spaceID);
    const QPointer<AppModel> model(this);
    Clock &clock = *m_environment.clock;
    for (const QString &conversationID : std::as_const(conversationIDs)) {
        // Stays false when the lookup throws, so a lease that cannot be read is treated as
        // expired.
        bool valid = false;
        try {
            valid = co_await cache->hasValidLease(conversationID, clock.wallNow());
        } catch (...) {
        }
        // From here on the model is reached through the pointer: it may have been destroyed during
        // the wait, or have moved to another session.
        if (!model || !model->isCurrent(session, cache))
            co_return;
        if (valid)
            continue;
        model->dropConversationContent(conversationID);
        // An open thread's root that is still there keeps its place, but its text gives way to a
        // notice and its attachments go.
        if (model->m_thread && model->m_thread->spaceID == conversationID) {
            model->editThread([](std::optional<ChatMessage> &root) {
                root->text = QStringLiteral("Reconnect to validate access to this thread.");
            });
            model->editThread([](std::optional<ChatMessage> &root) { root->attachments.clear(); });
        }
        model->setStatus(QStringLiteral("Cached access expired · reconnect to view messages"));
    }
}

void AppModel::resetAttachmentPreviews() {
    // Previews are tied to an account and its service; with either missing they are reset.
    if (m_account && service)
        attachments->rebind(m_account->id, service);
    else
        attachments->reset();
}

// Joins the events' names in event order and keeps duplicates.
QStringList AppModel::resourceNames(const QList<RelayEvent> &events) {
    QStringList names;
    for (const RelayEvent &event : events)
        names.append(event.resourceNames);
    return names;
}

} // namespace orvane
