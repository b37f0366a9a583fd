// Selecting a conversation and refreshing the selected one from the server.
//
// Least forms until the conversation work is built in full: the selection stores the previous
// draft, shows the cached snapshot and draft, then refreshes; the refresh stores the newest page
// under the conversation's access generation and shows the cached history. Neither catches up
// with typing during the cache read, merges sends in flight, resolves senders nor marks read.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Chat/ChatService.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::selectConversation(QString conversationID) {
    if (m_signingOut)
        co_return;
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    if (!cache || !m_account)
        co_return;
    const ComposeTarget target{m_account->id, conversationID, std::nullopt};
    const std::optional<ChatDraft> previous = currentDraft();
    if (draftTask)
        draftTask->cancel();
    const qint64 started = ++selectionVersion;
    setIsLoadingConversation(true);
    setIsViewingLatestMessages(false);

    const QPointer<AppModel> model(this);
    CachedConversationSnapshot snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await cache->snapshot(target, previous);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !model->isCurrent(session, cache) || model->selectionVersion != started)
        co_return;

    const qint64 committed = ++model->selectionVersion;
    model->setConversationSelectionRevision(model->m_conversationSelectionRevision + 1);
    if (!failure) {
        const std::optional<Conversation> selected = conversation(conversationID, model->m_conversations);
        model->setSidebarHeldUnreadID(selected && selected->unread ? std::optional<QString>(conversationID)
                                                                   : std::nullopt);
    }
    model->setSelectedID(conversationID);
    model->threadVersion = QUuid::createUuid();
    model->setThreadOlderToken(std::nullopt);
    model->setLoadingOlderThread(false);
    model->setThread(std::nullopt);
    model->setThreadMessages({});
    model->setOlderToken(std::nullopt);
    model->setMembers({});
    if (failure) {
        model->setMessages({});
        model->loadDraftIntoComposer(std::nullopt);
        model->setIssue(QStringLiteral("The saved draft could not be loaded. ") + errors::userFacingDescription(failure));
        model->setIsLoadingConversation(false);
        co_return;
    }
    if (!model->m_isDemo)
        model->m_environment.defaults->setString(QStringLiteral("lastSelectedConversation.") + target.accountID,
                                                 conversationID);
    // Re-selecting the open conversation keeps the composer's own text.
    model->loadDraftIntoComposer(previous && previous->target == target ? previous : snapshot.draft);
    if (!snapshot.hasValidLease)
        model->invalidateSendPublications(conversationID);
    model->setMessages(snapshot.messages);
    if (!model->m_palette)
        model->setFocusComposer(QUuid::createUuid());

    if (!model->m_online) {
        if (model->m_messages.isEmpty())
            model->setIssue(QStringLiteral("No available cache for this conversation, or its 24-hour offline access "
                                           "has expired. Reconnect to view messages."));
    } else {
        co_await model->refreshSelectedConversation(conversationID, committed);
        if (!model)
            co_return;
    }
    if (model->isCurrent(session, cache) && model->selectionVersion == committed)
        model->setIsLoadingConversation(false);
}

QCoro::Task<void> AppModel::refreshSelectedConversation(QString conversationID, qint64 selectionVersion) {
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const std::shared_ptr<ChatService> backEnd = service;
    if (!cache || !backEnd)
        co_return;
    Clock &clock = *m_environment.clock;
    const QPointer<AppModel> model(this);
    const auto current = [&] {
        return model && model->isCurrent(session, cache) && model->selectionVersion == selectionVersion;
    };

    std::optional<QString> olderToken;
    QList<ChatMessage> history;
    std::exception_ptr failure;
    try {
        const qint64 generation = co_await cache->accessGeneration(conversationID);
        const Page<ChatMessage> page =
            co_await backEnd->messages(conversationID, std::nullopt, std::nullopt, CancelToken::none());
        if (!model || !model->isCurrent(session, cache))
            co_return;
        co_await cache->validateLease(conversationID, generation, clock.wallNow());
        const QHash<QString, qint64> generations{{conversationID, generation}};
        co_await cache->storeMessages(page.values, generations);
        olderToken = page.nextPageToken;
        if (current())
            history = co_await cache->messages(conversationID, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current())
        co_return;
    if (failure) {
        model->setIssue(errors::userFacingDescription(failure));
        model->setStatus(QStringLiteral("Message access needs attention"));
        co_return;
    }
    model->setMessages(history);
    model->setOlderToken(olderToken);
    if (model->m_isDemo)
        model->setStatus(QStringLiteral("Demo workspace · stays on this computer"));
    else if (model->relayHealthy)
        model->setStatus(QStringLiteral("Up to date · live sync"));
    else if (model->relayInviteNotice)
        model->setStatus(*model->relayInviteNotice);
    else
        model->setStatus(QStringLiteral("Up to date · reconnecting live sync"));
}

} // namespace orvane
