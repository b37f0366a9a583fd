// The open thread: opening it with its own draft and newest replies, paging older replies, and
// closing it with the conversation's draft put back. Every late answer is checked against the
// thread version, so a slow load of one thread never shows up in another.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Timeline/HistoryAccess.h"
#include "Chat/ChatService.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// Takes the guarded pointer by value, so the coroutine frame holds its own copy and a model that
// is already gone is simply skipped.
QCoro::Task<void> closeThreadOf(QPointer<AppModel> model) {
    if (model)
        co_await model->closeThread();
}

// Keeps the input order. A null `spaceID` skips the conversation check, but a null `threadID` is
// not a wildcard: optionals compare by content, so it keeps only messages that have no thread id.
QList<ChatMessage> ofThread(const QList<ChatMessage> &messages, const std::optional<QString> &spaceID,
                            const std::optional<QString> &threadID) {
    QList<ChatMessage> kept;
    for (const ChatMessage &message : messages) {
        if ((!spaceID || message.spaceID == *spaceID) && message.threadID == threadID)
            kept.append(message);
    }
    return kept;
}

} // namespace

// The returned task is dropped, so callers don't wait: the thread can still be open when this
// returns, and stays open if its draft cannot be saved.
void AppModel::startClosingThread() {
    closeThreadOf(QPointer(this));
}

QCoro::Task<void> AppModel::openThread(ChatMessage root) {
    if (!m_account || !service || !repository)
        co_return;
    // A root of another conversation would pair this conversation's composer with its thread.
    if (m_selectedID != root.spaceID)
        co_return;
    // Copied before the first suspension, because members can change while the coroutine waits.
    // The shared pointers keep this session's service and cache alive even if the model moves on
    // to others.
    const QString accountID = m_account->id;
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 session = sessionVersion;
    const qint64 selection = selectionVersion;
    const QPointer<AppModel> model(this);
    // Saving comes first because the composer is emptied below. If it fails, nothing has been
    // touched yet and the text stays where it was typed.
    const bool saved = co_await saveDraftNow();
    if (!model || !model->isCurrent(session, cache) || model->selectionVersion != selection || !saved ||
        model->m_selectedID != root.spaceID)
        co_return;

    // A fresh version per opening makes answers to an earlier opening stale, even when the same
    // root is opened twice in a row.
    const QUuid version = QUuid::createUuid();
    model->threadVersion = version;
    model->setThread(root);
    model->setThreadMessages({});
    model->setThreadOlderToken(std::nullopt);
    model->setLoadingOlderThread(false);
    model->loadDraftIntoComposer(std::nullopt);
    // Taken right after the composer was emptied, so that a different revision later shows it was
    // changed while the draft was being read.
    const quint64 emptiedRevision = model->composerRevision;
    // To be asked again after each suspension before the model is touched. The null check comes
    // first, as the model may have been destroyed meanwhile.
    const auto threadHolds = [&] {
        return model && model->isCurrent(session, cache) && model->selectionVersion == selection &&
               model->threadVersion == version && model->m_thread && model->m_thread->id == root.id;
    };
    // Weaker than `threadHolds`: it asks only for the same session, no sign-out in progress and no
    // open palette, which would lose the keyboard to the composer.
    const auto focusUnlessPalette = [&] {
        if (model && !model->m_signingOut && model->sessionVersion == session && !model->m_palette)
            model->setFocusComposer(QUuid::createUuid());
    };

    const ComposeTarget target{accountID, root.spaceID, root.threadID};
    std::optional<ChatDraft> draft;
    std::exception_ptr failure;
    try {
        draft = co_await cache->draft(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (threadHolds()) {
            // Only an untouched composer is marked as having an unreadable draft; anything entered
            // during the read is kept.
            if (model->composerRevision == emptiedRevision)
                model->loadUnreadableDraft();
            model->setIssue(errors::userFacingDescription(failure));
        }
        focusUnlessPalette();
        co_return;
    }
    if (!threadHolds())
        co_return;
    model->loadDraftIntoComposer(draft);
    if (!model->m_palette)
        model->setFocusComposer(QUuid::createUuid());

    // `failure` is still null here, since a failed draft read has returned above, so the page load
    // can reuse it.
    Page<ChatMessage> page;
    QList<ChatMessage> cached;
    bool stale = false;
    try {
        // Read before the request, so the page is validated and stored under the access generation
        // that held when it was asked for, not one that began while it was on its way.
        const qint64 generation = co_await cache->accessGeneration(root.spaceID);
        page = co_await backEnd->messages(root.spaceID, root.threadID, std::nullopt, CancelToken::none());
        stale = !threadHolds();
        if (!stale) {
            co_await cache->validateLease(root.spaceID, generation, model->m_environment.clock->wallNow());
            // The page goes into the cache and the thread is read back from there, so the list
            // shown is what the cache holds for the thread rather than the page alone.
            co_await cache->storeMessages(ofThread(page.values, root.spaceID, root.threadID),
                                          historyaccess::oneGeneration(root.spaceID, generation));
            cached = co_await cache->messages(root.spaceID, root.threadID);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (stale)
        co_return;
    if (failure) {
        if (threadHolds())
            model->setIssue(errors::userFacingDescription(failure));
        focusUnlessPalette();
        co_return;
    }
    if (!threadHolds())
        co_return;
    // `m_threadMessages` is read now, not before the load, so sends added to the thread while the
    // page was loading take part in the merge.
    model->setThreadMessages(model->mergeLocalSends(ofThread(cached, std::nullopt, root.threadID),
                                                    model->m_threadMessages, root.spaceID, root.threadID));
    model->setThreadOlderToken(page.nextPageToken);
    model->restartIdentityResolution();
    focusUnlessPalette();
}

QCoro::Task<void> AppModel::loadOlderThreadReplies() {
    // The loading flag keeps a second call from requesting the same token twice. A root without a
    // thread id, or a thread with no older token, has nothing to page.
    if (m_loadingOlderThread || !m_thread || !m_thread->threadID || !m_threadOlderToken || !service || !repository)
        co_return;
    const ChatMessage root = *m_thread;
    const QString conversationID = root.spaceID;
    const QString threadID = *root.threadID;
    const QString token = *m_threadOlderToken;
    const std::shared_ptr<ChatService> backEnd = service;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 session = sessionVersion;
    const qint64 selection = selectionVersion;
    const QUuid version = threadVersion;
    // Set before the first suspension, so the guard above already holds when control returns to
    // the caller.
    setLoadingOlderThread(true);
    const QPointer<AppModel> model(this);
    const auto threadHolds = [&] {
        return model && model->isCurrent(session, cache) && model->selectionVersion == selection &&
               model->threadVersion == version && model->m_thread && model->m_thread->id == root.id;
    };

    qint64 generation = 0;
    Page<ChatMessage> page;
    QList<ChatMessage> cached;
    std::exception_ptr failure;
    bool stale = false;
    try {
        // `stale` is renewed after each step and skips the remaining ones. If the thread is closed
        // while the page loads, for example, the page is neither stored nor shown.
        generation = co_await cache->accessGeneration(conversationID);
        stale = !threadHolds();
        if (!stale)
            page = co_await backEnd->messages(conversationID, threadID, token, CancelToken::none());
        stale = stale || !threadHolds();
        if (!stale) {
            co_await cache->validateLease(conversationID, generation, model->m_environment.clock->wallNow());
            stale = !threadHolds();
        }
        if (!stale) {
            co_await cache->storeMessages(ofThread(page.values, conversationID, threadID),
                                          historyaccess::oneGeneration(conversationID, generation));
            stale = !threadHolds();
        }
        if (!stale)
            cached = co_await cache->messages(conversationID, threadID);
    } catch (...) {
        // Only recorded here: a coroutine cannot `co_await` inside a catch handler, and a refusal
        // needs the awaited revocation below.
        failure = std::current_exception();
    }
    if (!stale && failure && threadHolds()) {
        const bool refused = historyaccess::isRefusal(failure);
        bool revoked = false;
        if (refused)
            revoked = co_await historyaccess::revokeRefusedConversation(cache, conversationID, generation);
        if (!refused) {
            // Other failures leave the replies and the token in place, so the same page can be
            // asked for again.
            model->setIssue(errors::userFacingDescription(failure));
        } else if (revoked && threadHolds()) {
            model->dropConversationContent(conversationID);
            model->setThreadOlderToken(std::nullopt);
            model->setIssue(errors::userFacingDescription(failure));
        }
    } else if (!stale && !failure && threadHolds()) {
        model->setThreadMessages(model->mergeLocalSends(cached, model->m_threadMessages, conversationID, threadID));
        // A server that answers token "a" with next token "a" would have the same page loaded
        // forever, so a repeated token ends the paging.
        model->setThreadOlderToken(page.nextPageToken == token ? std::nullopt : page.nextPageToken);
        model->restartIdentityResolution();
    }
    // Runs after success, failure and staleness alike, but only for the version that set the flag:
    // under a newer version the flag may belong to another load.
    if (model && model->threadVersion == version)
        model->setLoadingOlderThread(false);
}

QCoro::Task<void> AppModel::closeThread() {
    const qint64 session = sessionVersion;
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 selection = selectionVersion;
    const QPointer<AppModel> model(this);
    const bool saved = co_await saveDraftNow();
    // Text that could not be saved stays in the open thread's composer.
    if (!model || !model->isCurrent(session, cache) || model->selectionVersion != selection || !saved)
        co_return;
    // Changing the version first makes loads still in flight stale. They then leave the loading
    // flag alone, so it is cleared here.
    model->threadVersion = QUuid::createUuid();
    model->setThreadOlderToken(std::nullopt);
    model->setLoadingOlderThread(false);
    model->setThread(std::nullopt);
    model->setThreadMessages({});
    // Asked for after the thread is unset, so the target is what the composer writes to without
    // it.
    if (const std::optional<ComposeTarget> target = model->composeTarget()) {
        std::optional<ChatDraft> draft;
        bool unreadable = false;
        if (cache) {
            try {
                draft = co_await cache->draft(*target);
            } catch (...) {
                unreadable = true;
            }
        }
        // The target is compared again because another thread or conversation may have been opened
        // during the read, and its composer must not receive this draft.
        if (!model || !model->isCurrent(session, cache) || model->composeTarget() != target)
            co_return;
        if (unreadable)
            model->loadUnreadableDraft();
        else
            model->loadDraftIntoComposer(draft);
    }
    if (!model->m_palette)
        model->setFocusComposer(QUuid::createUuid());
}

} // namespace orvane
