// Selecting a conversation: the previous draft stored and the cached snapshot read in one cache
// call, typing made meanwhile caught up, the selection committed with the cached draft and
// messages, then the server's newest page.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "Platform/UserDefaults.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

bool sameDraft(const ChatDraft &a, const ChatDraft &b) {
    return a.target == b.target && a.text == b.text && a.fileURL == b.fileURL;
}

const QString kConversationCached = QStringLiteral("conversation_cached");
const QString kConversationData = QStringLiteral("conversation_data");
// Top-level messages read before the first draw: more than the tallest window shows. The rest of a
// long conversation (decoding tens of thousands of messages takes far longer than a frame) is
// read after the first draw and arrives above them.
constexpr qsizetype kFirstScreenRows = 80;

// After the first draw: the list becomes what a whole read of the cache gives, merged with the
// sends shown as any later read merges them; whatever changed the cache meanwhile comes with it.
QCoro::Task<void> fillOlderCachedMessages(QPointer<AppModel> model, std::shared_ptr<EncryptedRepository> cache,
                                          qint64 session, QString conversationID, qint64 selection) {
    QList<ChatMessage> whole;
    std::exception_ptr failure;
    try {
        whole = co_await cache->remainingMessages(conversationID, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !model->isCurrent(session, cache) || model->selectionVersion != selection ||
        model->selectedID() != conversationID)
        co_return;
    if (failure) {
        // The newest messages stay; the user is told that the rest could not be read.
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    model->setMessages(model->mergeLocalSends(whole, model->messages(), conversationID, std::nullopt));
}

} // namespace

QCoro::Task<void> AppModel::selectConversation(QString conversationID) {
    if (m_signingOut)
        co_return;
    const bool qaMetrics = InteractionMetrics::isQAMetricsEnabled();
    if (qaMetrics || LocalInteractionStats::shared().enabled()) {
        setPerformanceDrawNames({});
        InteractionMetrics::start(kConversationCached);
        InteractionMetrics::start(kConversationData);
    }
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    if (!cache || !m_account)
        co_return;
    const std::optional<ChatDraft> previous = draftToStore();
    if (draftTask)
        draftTask->cancel();
    const qint64 first = ++selectionVersion;
    qint64 latest = first;
    setIsLoadingConversation(true);
    setIsViewingLatestMessages(false);
    if (m_issue && m_issue == selectionIssue)
        setIssue(std::nullopt);
    const std::optional<QString> startingIssue = m_issue;
    const ComposeTarget target{m_account->id, conversationID, std::nullopt};
    const QPointer<AppModel> model(this);
    const auto stillFirst = [&] { return model && model->isCurrent(session, cache) && model->selectionVersion == first; };

    // The commit's request for the composer stands: asking again after the server's page would
    // take the keyboard from wherever the user has gone meanwhile (paging up the timeline).
    bool composerAsked = false;
    CachedConversationSnapshot snapshot;
    std::optional<ChatDraft> lastStored = previous;
    std::exception_ptr failure;
    try {
        snapshot = co_await cache->snapshot(target, previous, kFirstScreenRows);
    } catch (...) {
        failure = std::current_exception();
    }
    bool stale = !failure && !stillFirst();
    while (!failure && !stale) {
        const std::optional<ChatDraft> typed = model->draftToStore();
        if (!typed || (lastStored && sameDraft(*lastStored, *typed)))
            break;
        if (model->draftTask)
            model->draftTask->cancel();
        try {
            co_await cache->saveDraft(*typed);
        } catch (...) {
            failure = std::current_exception();
        }
        stale = !failure && !stillFirst();
        lastStored = typed;
    }

    if (failure && stillFirst()) {
        const QString text =
            QStringLiteral("The saved draft could not be loaded. ") + errors::userFacingDescription(failure);
        // Text that could not be stored stays where it was typed rather than being emptied away.
        const bool composerHoldsContent =
            model->composeTarget() && (!model->m_draftText.isEmpty() || model->m_stagedFile);
        if (!composerHoldsContent) {
            latest = ++model->selectionVersion;
            model->setConversationSelectionRevision(model->m_conversationSelectionRevision + 1);
            model->setSelectedID(conversationID);
            model->threadVersion = QUuid::createUuid();
            model->setThreadOlderToken(std::nullopt);
            model->setLoadingOlderThread(false);
            model->setThread(std::nullopt);
            model->setMessages({});
            model->setThreadMessages({});
            model->setOlderToken(std::nullopt);
            model->setMembers({});
            model->loadUnreadableDraft();
        }
        model->setIssue(text);
    } else if (!failure && !stale) {
        // Selecting the conversation being left again takes its rows as they are, when the cache
        // hands back the same list.
        if (!model->timelineRenderIDsStale)
            model->recentTimelines.keep(model->m_messages, model->m_messageRenderIDs, model->m_timeline);
        latest = ++model->selectionVersion;
        model->setConversationSelectionRevision(model->m_conversationSelectionRevision + 1);
        const std::optional<qsizetype> listed = model->conversationPosition(conversationID);
        model->setSidebarHeldUnreadID(listed && model->m_conversations.at(*listed).unread
                                          ? std::optional<QString>(conversationID)
                                          : std::nullopt);
        model->setSelectedID(conversationID);
        model->threadVersion = QUuid::createUuid();
        model->setThreadOlderToken(std::nullopt);
        model->setLoadingOlderThread(false);
        model->setThread(std::nullopt);
        model->setThreadMessages({});
        model->setOlderToken(std::nullopt);
        model->setMembers({});
        if (!model->m_isDemo)
            model->m_environment.defaults->setString(QStringLiteral("lastSelectedConversation.") + target.accountID,
                                                     conversationID);
        // Re-selecting the open conversation keeps the composer's own text.
        model->loadDraftIntoComposer(lastStored && lastStored->target == target ? lastStored : snapshot.draft);
        if (!snapshot.hasValidLease)
            model->invalidateSendPublications(conversationID);
        model->setMessages(model->mergeLocalSends(snapshot.messages, {}, conversationID, std::nullopt));
        InteractionMetrics::finish(kConversationData);
        if (!model->m_palette) {
            model->setFocusComposer(QUuid::createUuid());
            composerAsked = true;
        }
        if (qaMetrics || LocalInteractionStats::shared().enabled()) {
            model->setPerformanceDrawNames({kConversationCached});
            model->setPerformanceRevision(model->m_performanceRevision + 1);
        }
        if (snapshot.olderMessagesLeft)
            co_await fillOlderCachedMessages(model, cache, session, conversationID, latest);
        if (!model)
            co_return;
        if (!model->m_online) {
            if (model->m_messages.isEmpty())
                model->setIssue(QStringLiteral("No available cache for this conversation, or its 24-hour offline "
                                               "access has expired. Reconnect to view messages."));
        } else {
            co_await model->refreshSelectedConversation(conversationID, latest);
        }
    }

    if (!model)
        co_return;
    if (!stale && !composerAsked && !model->m_signingOut && model->sessionVersion == session &&
        model->selectionVersion == latest && !model->m_palette)
        model->setFocusComposer(QUuid::createUuid());
    model->setSelectionLoading(session, cache, latest, startingIssue);
}

} // namespace orvane
