// The selected conversation's history from the server: its newest page and older pages, each read
// under the conversation's access generation, validated, stored, and shown as the cache then holds
// it. A refusal by the server revokes the cached access unless it changed meanwhile.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Conversations/ConversationPositions.h"
#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Timeline/HistoryAccess.h"
#include "Chat/ChatService.h"
#include "Platform/AsyncSleep.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// Replies and deleted messages never count towards a conversation's newest root time.
bool isRoot(const ChatMessage &message) {
    return !message.isThreadReply && !message.isDeleted;
}

bool isConfirmedRoot(const ChatMessage &message) {
    return isRoot(message) && message.delivery == ChatMessage::Delivery::confirmed;
}

} // namespace

// Lists are implicitly shared, so the same buffer and length mean the same content, and setting it
// again can be skipped without comparing messages. Stale render ids or a set timelineStep still
// need the full setMessages().
void AppModel::showMessages(QList<ChatMessage> messages) {
    if (messages.constData() == m_messages.constData() && messages.size() == m_messages.size() &&
        !timelineRenderIDsStale && !timelineStep)
        return;
    setMessages(std::move(messages));
}

QCoro::Task<void> AppModel::refreshSelectedConversation(QString conversationID, qint64 selectionVersion) {
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const std::shared_ptr<ChatService> backEnd = service;
    if (!cache || !backEnd)
        co_return;
    const qint64 session = sessionVersion;
    Clock &clock = *m_environment.clock;
    const QPointer<AppModel> model(this);
    // Both checks test the weak pointer first and are repeated after waits, since the model, the
    // session or the selection can change during any of them.
    const auto sessionHolds = [&] { return model && model->isCurrent(session, cache); };
    const auto selectionHolds = [&] { return sessionHolds() && model->selectionVersion == selectionVersion; };

    qint64 generation = 0;
    Page<ChatMessage> page;
    std::exception_ptr failure;
    try {
        // Read before the request, so that the answer is checked and stored against the access in
        // force when it was asked for, not against a later one.
        generation = co_await cache->accessGeneration(conversationID);
        // A back end may make its answer on this thread (the demo's makes a whole history, some
        // milliseconds for a long one): the frame showing the selection is drawn first.
        co_await yieldBehindRepaint();
        page = co_await backEnd->messages(conversationID, std::nullopt, std::nullopt, CancelToken::none());
        // Only the session is tested here. If the user has meanwhile selected another
        // conversation, the page is still stored for the next visit; the selection is tested
        // before anything is shown.
        if (!sessionHolds())
            co_return;
        co_await cache->validateLease(conversationID, generation, clock.wallNow());
        co_await cache->storeMessages(page.values, historyaccess::oneGeneration(conversationID, generation));
    } catch (...) {
        // co_await is not allowed inside a catch handler and revoking access has to wait, so the
        // exception is kept and dealt with below.
        failure = std::current_exception();
    }
    if (failure) {
        if (!sessionHolds())
            co_return;
        if (historyaccess::isRefusal(failure)) {
            // A false result ends the refresh quietly, with the messages left as they are and no
            // issue shown.
            const bool revoked = co_await historyaccess::revokeRefusedConversation(cache, conversationID, generation);
            if (!revoked || !model)
                co_return;
            // Sends are invalidated by conversation id, so this applies even when the user has
            // moved on. The two lists belong to whatever is selected now, and are emptied only if
            // that is still the same selection.
            model->invalidateSendPublications(conversationID);
            if (model->selectionVersion != selectionVersion)
                co_return;
            model->setMessages({});
            model->setThreadMessages({});
        } else if (model->selectionVersion != selectionVersion) {
            co_return;
        }
        model->setIssue(errors::userFacingDescription(failure));
        model->setStatus(QStringLiteral("Message access needs attention"));
        co_return;
    }
    // The page is stored: only its cursor and newest root are still needed, and a long
    // conversation's page is let go before its cached list is read and shown.
    const std::optional<QString> olderToken = std::move(page.nextPageToken);
    std::optional<Timestamp> pageNewestRoot;
    // The maximum is searched for, so the result does not depend on the order of the page.
    for (const ChatMessage &message : std::as_const(page.values)) {
        if (isRoot(message) && (!pageNewestRoot || message.createdAt > *pageNewestRoot))
            pageNewestRoot = message.createdAt;
    }
    releaseInBackground(std::exchange(page.values, {}));
    // The page was stored whatever is selected now; from here on the work is for display, so the
    // version and the id must both still match.
    if (!selectionHolds() || model->m_selectedID != conversationID)
        co_return;
    QList<ChatMessage> cached;
    try {
        cached = co_await cache->messages(conversationID, std::nullopt);
    } catch (...) {
        cached.clear();
    }
    if (!selectionHolds())
        co_return;

    // The list is rebuilt from the cache, with the sends on screen merged in, so a message still
    // being sent does not vanish on refresh.
    model->showMessages(model->mergeLocalSends(cached, model->m_messages, conversationID, std::nullopt));
    model->setOlderToken(olderToken);
    std::optional<Timestamp> localNewestRoot;
    // Merged sends that are not yet confirmed are left out, so they cannot push newestRootAt
    // ahead.
    for (const ChatMessage &message : std::as_const(model->m_messages)) {
        if (isConfirmedRoot(message) && (!localNewestRoot || message.createdAt > *localNewestRoot))
            localNewestRoot = message.createdAt;
    }
    // These edits move and rename nothing: the list's id index, and so this position, stay.
    const std::optional<qsizetype> index = model->conversationPositions->firstPosition(conversationID);
    // Each edit runs every observer of the list: a value already held is not written.
    if (pageNewestRoot && index) {
        // The later time wins: with 10:05 from the page and 10:07 from the messages shown,
        // newestRootAt becomes 10:07, so a page that was overtaken while in flight does not set it
        // back.
        const Timestamp newest = localNewestRoot ? std::max(*localNewestRoot, *pageNewestRoot) : *pageNewestRoot;
        if (model->m_conversations.at(*index).newestRootAt != newest)
            model->editConversation(*index, [&](Conversation &listed) { listed.newestRootAt = newest; });
    }
    // With no older page and no root on either side the conversation is empty, so its time and
    // unread mark are cleared. An older token means roots may lie further back, and then nothing
    // is changed.
    if (!olderToken && !pageNewestRoot && !localNewestRoot && index) {
        const Conversation &listed = model->m_conversations.at(*index);
        if (listed.newestRootAt || listed.unread)
            model->editConversation(*index, [](Conversation &edited) {
                edited.newestRootAt = std::nullopt;
                edited.unread = false;
            });
    }
    // The first match decides: a healthy relay hides both notices, and an invite notice takes
    // precedence over an outage status.
    if (model->m_isDemo)
        model->setStatus(QStringLiteral("Demo workspace · stays on this computer"));
    else if (model->relayHealthy)
        model->setStatus(QStringLiteral("Up to date · live sync"));
    else if (model->relayInviteNotice)
        model->setStatus(*model->relayInviteNotice);
    else if (model->relayOutageStatus)
        model->setStatus(*model->relayOutageStatus);
    else
        model->setStatus(QStringLiteral("Up to date · reconnecting live sync"));
    model->markVisibleConversationRead();
    model->restartIdentityResolution();
}

// Fetches the page behind m_olderToken, stores it and shows the cache's list again. It follows the
// same order of checks as refreshSelectedConversation(), but leaves the status and the
// conversation's newest root time alone.
QCoro::Task<void> AppModel::loadOlderMessages() {
    if (!m_olderToken || !m_selectedID || !service || !repository)
        co_return;
    // Copied because the members can change at every wait below; the request and the later checks
    // must all refer to the values at the start.
    const QString token = *m_olderToken;
    const QString conversationID = *m_selectedID;
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 selection = selectionVersion;
    const qint64 session = sessionVersion;
    Clock &clock = *m_environment.clock;
    const QPointer<AppModel> model(this);
    const auto sessionHolds = [&] { return model && model->isCurrent(session, cache); };
    const auto selectionHolds = [&] { return sessionHolds() && model->selectionVersion == selection; };

    qint64 generation = 0;
    Page<ChatMessage> page;
    QList<ChatMessage> cached;
    std::exception_ptr failure;
    bool stale = false;
    try {
        generation = co_await cache->accessGeneration(conversationID);
        page = co_await backEnd->messages(conversationID, std::nullopt, token, CancelToken::none());
        // stale marks an answer nobody needs any more: it skips the remaining cache work and ends
        // the method after the try block, without reporting an issue.
        stale = !sessionHolds();
        if (!stale) {
            co_await cache->validateLease(conversationID, generation, clock.wallNow());
            co_await cache->storeMessages(page.values, historyaccess::oneGeneration(conversationID, generation));
            // Tested after storing, so a change of selection costs only the read for display and
            // not the fetched page.
            stale = !selectionHolds();
            if (!stale)
                cached = co_await cache->messages(conversationID, std::nullopt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure that arrives after the session has ended is dropped here too, before it can revoke
    // access or show an issue.
    if (stale || !sessionHolds())
        co_return;
    if (failure) {
        if (historyaccess::isRefusal(failure)) {
            const bool revoked = co_await historyaccess::revokeRefusedConversation(cache, conversationID, generation);
            if (!revoked || !model)
                co_return;
            model->invalidateSendPublications(conversationID);
            if (model->selectionVersion != selection)
                co_return;
            model->setMessages({});
            model->setThreadMessages({});
        } else if (model->selectionVersion != selection) {
            co_return;
        }
        // After an ordinary failure the messages and m_olderToken are unchanged, so the same page
        // can be asked for again.
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    if (!selectionHolds())
        co_return;
    // cached already includes the page just stored, so the list is replaced as a whole instead of
    // having rows put in front.
    model->showMessages(model->mergeLocalSends(cached, model->m_messages, conversationID, std::nullopt));
    // On the last page the token is empty, and the check at the top then ends further calls.
    model->setOlderToken(page.nextPageToken);
    model->restartIdentityResolution();
}

} // namespace orvane
