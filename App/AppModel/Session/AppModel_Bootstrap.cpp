// The session bootstrap: a chosen back end becomes a running session.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Conversations/ConversationIndex.h"
#include "App/AppModel/Conversations/ConversationMerge.h"
#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Conversations/FetchedPages.h"
#include "Chat/ChatService.h"
#include "Demo/DemoChatService.h"
#include "Demo/QAScenarioChatService.h"
#include "Google/GoogleChatService.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Relay/RelayClient.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

// What one run keeps for itself from its start to its end. The run holds its back end and its
// cache itself: sign-in, a newer run and sign-out replace the model's while the run waits.
struct AppModel::BootstrapRun {
    QPointer<AppModel> model;
    qint64 session = 0;
    qint64 selection = 0;
    std::shared_ptr<ChatService> service;
    ChatAccount account;
    std::shared_ptr<EncryptedRepository> repository;
    // The cache start-up's cached view opened, taken instead of opening another.
    std::shared_ptr<EncryptedRepository> openedBeforeRun;
    // The conversation that view opened from the cache.
    std::optional<QString> openedFromCache;
    // The conversations shown once the cached ones were merged, before the first page.
    QList<Conversation> shownBeforeFirstPage;
    // Whether the cache had a list to show: its copies are what start-up's heap release is for.
    bool cachedListShown = false;

    // The checks after each wait: without the cache, and with the run's very cache object.
    [[nodiscard]] bool current() const { return model && model->isCurrent(session, nullptr); }
    [[nodiscard]] bool currentWithCache() const { return model && model->isCurrent(session, repository); }
};

namespace {

ChatError repeatedPageCursor() {
    return ChatError::invalidInput(QStringLiteral("Google returned a repeated page cursor. Refresh to try again."));
}

} // namespace

QCoro::Task<std::shared_ptr<EncryptedRepository>> AppModel::openCache(QString accountID,
                                                                      std::optional<QString> directory,
                                                                      std::optional<QByteArray> key) const {
    return EncryptedRepository::open(std::move(accountID), directory ? directory : m_environment.cacheDirectory,
                                     std::move(key), cacheEnvironment());
}

void AppModel::showStoredSendIntents(const QList<SendIntent> &intents) {
    publishStoredSendIntents(intents);
    QList<SendIntent> unconfirmed;
    for (const SendIntent &intent : intents) {
        if (intent.state != SendIntent::State::confirmed)
            unconfirmed.append(intent);
    }
    setPendingOperations(unconfirmed);
}

QList<Conversation> AppModel::qaFiltered(QList<Conversation> conversations) {
    const std::optional<QString> &testSpace = qaSpaceID();
    if (!testSpace)
        return conversations;
    QList<Conversation> filtered;
    for (const Conversation &conversation : conversations) {
        if (conversation.id == *testSpace)
            filtered.append(conversation);
    }
    return filtered;
}

QCoro::Task<void> AppModel::bootstrap(std::optional<CachedStart> cachedStart) {
    if (m_signingOut)
        co_return;
    qCInfo(lcRelay, "startup began");
    m_startupHeapRelease.start();
    if (!service) {
        logStartupEnded();
        co_return;
    }
    // Start-up's cached view read the read marks with the list it shows: they stay for the run to
    // go on with, should it go on with that view's cache; otherwise the run reads both again.
    resetSessionCaches(cachedStart.has_value());
    BootstrapRun run;
    run.model = this;
    run.session = ++sessionVersion;
    // The previous session's server search can no longer clear it, and would block every new one.
    setSearchingGoogle(false);
    if (inventoryMetadataTask)
        inventoryMetadataTask->cancel();
    if (conversationNamesTask)
        conversationNamesTask->cancel();
    // A choice the user made while the cached view showed counts as made during the run.
    run.selection = cachedStart ? cachedStart->selection : selectionVersion;
    if (cachedStart) {
        run.openedBeforeRun = std::move(cachedStart->cache);
        run.openedFromCache = std::move(cachedStart->opened);
    }
    setBusy(true);
    setIssue(std::nullopt);
    run.service = service;

    // The run awaits no task token: a failed run reschedules the retry it may be running in, and a
    // successful one restarts the polling that may have started it; both cancel that task.
    std::exception_ptr failure;
    try {
        bool going = co_await bootstrapAccount(run);
        if (going)
            going = co_await bootstrapCache(run);
        if (going)
            going = co_await bootstrapConversationList(run);
        // Without a cached list, no copies of one were held beside the fetched list, and what
        // follows (the QA seeding's batches) frees and makes again many smaller blocks: pages given
        // back every 100 ms would only be faulted in again, which slowed the seeding by seconds.
        if (going && !run.cachedListShown) {
            run.model->m_startupHeapRelease.stop();
            // What merging and storing the list dropped goes back once, before the seeding grows.
            run.model->m_startupHeapRelease.releaseOnce();
        }
        if (going)
            going = co_await bootstrapSeedingAndSelection(run);
        // Also after the demo seeding's last store, so that a run overtaken there starts nothing.
        if (going && run.currentWithCache()) {
            AppModel &model = *run.model;
            model.startPolling();
            if (!model.m_isDemo) {
                model.startLiveSync();
                model.startMetadataSweep();
            }
            model.connectFailed = false;
            model.connectRetryDelay = kInitialConnectRetryDelay;
            if (model.connectRetryTask) {
                model.connectRetryTask->detach();
                model.connectRetryTask.reset();
            }
            // Sends queued before a restart leave now; nothing else would start them while the
            // network stays up.
            if (model.m_online)
                model.drainOfflineQueueTask();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await bootstrapFailed(run.model, failure, run.session);
    if (!run.model)
        co_return;
    run.model->clearFlagIfCurrent(&AppModel::setBusy, run.session);
    run.model->logStartupEnded();
}

QCoro::Task<bool> AppModel::bootstrapAccount(BootstrapRun &run) {
    run.account = co_await run.service->account(CancelToken::none());
    if (!run.current())
        co_return false;
    AppModel &model = *run.model;
    if (model.relay && (!model.m_account || model.m_account->id != run.account.id)) {
        if (model.relayTask)
            model.relayTask->cancel();
        model.relayTask.reset();
        // The model holds no relay client while the old one logs out.
        const std::shared_ptr<RelayClient> previous = std::exchange(model.relay, nullptr);
        model.relayHealthy = false;
        model.relayOutageStatus.reset();
        try {
            co_await previous->logout(false, CancelToken::none());
        } catch (...) {
            // The next enrolment starts from a new device either way.
        }
        if (!run.current())
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AppModel::bootstrapCache(BootstrapRun &run) {
    AppModel &model = *run.model;
    const bool endToEndQA =
        model.m_isDemo && (model.isIsolatedQA() || model.m_environment.launch.hasSwitch(QStringLiteral("--qa-e2e")));
    std::optional<QString> directory;
    std::optional<QByteArray> key;
    if (endToEndQA) {
        directory = model.qaDirectory();
        key = model.qaEndToEndCacheKey();
    }
    // A new cache object on every run, also for the account already open; but the one start-up
    // opened moments ago for this account is taken while it is still the model's, as reopening
    // would derive its key again and lose what it read for the conversation shown. Its read marks
    // and conversations are on screen as that view merged them, with what the user changed since:
    // reading them again would hold a second copy of the list and redo the view's longest read.
    const bool cachedViewTaken = run.openedBeforeRun && run.openedBeforeRun == model.repository &&
                                 run.openedBeforeRun->accountID() == run.account.id;
    if (cachedViewTaken) {
        run.repository = std::exchange(run.openedBeforeRun, nullptr);
    } else {
        run.openedBeforeRun.reset();
        run.openedFromCache.reset();
        run.repository = co_await model.openCache(run.account.id, std::move(directory), std::move(key));
    }
    // Opening waits for the key's derivation: a newer run or sign-out may have begun meanwhile.
    if (!run.current())
        co_return false;
    run.model->setAccount(run.account);
    run.model->repository = run.repository;

    if (!cachedViewTaken) {
        const QHash<QString, Timestamp> markers = co_await run.repository->localReadMarkers();
        if (!run.currentWithCache())
            co_return false;
        run.model->locallyReadThrough = markers;
        run.model->persistedReadThrough = markers;
    }
    run.model->attachments->bind(run.account.id, run.service);
    if (!run.model->m_isDemo) {
        try {
            run.model->storeCachedAccount(run.account);
        } catch (...) {
            qCCritical(lcRelay, "account cache not updated: %s",
                       qUtf8Printable(errors::fullDescription(std::current_exception())));
        }
    }

    if (!cachedViewTaken) {
        QList<Conversation> cached = co_await run.repository->conversations();
        if (!run.currentWithCache())
            co_return false;
        // Handed over, so that the merge changes the list in place instead of copying it.
        run.model->mergeCachedConversations(std::move(cached), run.model->locallyReadThrough);
    }
    run.shownBeforeFirstPage = run.model->m_conversations;
    run.cachedListShown = !run.shownBeforeFirstPage.isEmpty();

    const QList<SendIntent> intents = co_await run.repository->sendIntents();
    if (!run.currentWithCache())
        co_return false;
    run.model->showStoredSendIntents(intents);
    co_return true;
}

QCoro::Task<bool> AppModel::bootstrapConversationList(BootstrapRun &run) {
    QList<Conversation> collected;
    QSet<QString> seenTokens;
    std::optional<QString> pageToken;
    for (;;) {
        Page<Conversation> page;
        try {
            page = co_await run.service->conversations(pageToken, CancelToken::none());
        } catch (const ChatError &error) {
            // The Google client refuses a repeated cursor itself; the user sees the same text
            // whichever back end noticed it.
            if (error == GoogleChatService::repeatedPageCursor())
                throw repeatedPageCursor();
            throw;
        }
        co_await appendFetchedPage(collected, std::move(page.values));
        if (!run.currentWithCache())
            co_return false;
        // The sidebar grows page by page; a later page's conversation still meets its cached entry.
        if (!co_await showMergedConversations(run, collected, run.shownBeforeFirstPage))
            co_return false;
        if (!page.nextPageToken)
            break;
        if (seenTokens.contains(*page.nextPageToken))
            throw repeatedPageCursor();
        seenTokens.insert(*page.nextPageToken);
        pageToken = page.nextPageToken;
    }
    // Every page has met the cached entries: the list read from the cache is no longer needed.
    releaseInBackground(std::exchange(run.shownBeforeFirstPage, {}));
    if (!run.currentWithCache())
        co_return false;
    const bool settled = co_await isShownListFinal(run, collected);
    if (!run.currentWithCache())
        co_return false;
    if (settled)
        releaseInBackground(std::move(collected));
    else if (!co_await showMergedConversations(run, std::move(collected)))
        co_return false;

    co_await run.repository->saveConversations(run.model->m_conversations);
    if (!run.currentWithCache())
        co_return false;
    if (!run.model->m_isDemo)
        run.model->resolveConversationNames();
    if (run.model->m_conversations.isEmpty())
        run.model->setStatus(QStringLiteral("No accessible conversations returned by Google"));
    else if (run.model->m_isDemo)
        run.model->setStatus(QStringLiteral("Demo workspace · stays on this computer"));
    else
        run.model->setStatus(QStringLiteral("Connected · checking selected conversation"));
    co_return true;
}

QCoro::Task<bool> AppModel::showMergedConversations(BootstrapRun &run, QList<Conversation> collected,
                                                   QList<Conversation> additional) {
    QList<Conversation> incoming = run.model->applyConversationList(run.model->qaFiltered(std::move(collected)));
    std::optional<MergedConversations> merged = co_await mergeConversationsInBackground(
        run.model, run.session, run.repository, std::move(incoming), std::move(additional));
    if (!merged)
        co_return false;
    run.model->setConversations(std::move(merged->list));
    // What it was merged from holds the list shown until now.
    releaseInBackground(std::move(merged->inputs));
    co_return true;
}

// The last page was merged with the list then shown, which every conversation of the pages has met
// since: merged again, the pages would give an equal copy of the list shown (a long list's copy
// taken while it is still held), unless what they were merged with changed meanwhile, or an id
// repeats, as each conversation of a repeated id meets the last one of the id, which lends the
// others its fields.
QCoro::Task<bool> AppModel::isShownListFinal(BootstrapRun &run, QList<Conversation> collected) {
    const ConversationMergeInputs shown = run.model->conversationMergeInputs();
    const QString unlisted = run.model->m_unlistedCreated;
    auto repeats = [collected = std::move(collected)] { return ConversationIndex(collected).hasRepeatedIDs(); };
    const bool repeated = co_await inBackground(std::move(repeats));
    co_return run.current() && !repeated && run.model->conversationMergeInputs().isSharedWith(shown) &&
              run.model->m_unlistedCreated == unlisted;
}

QCoro::Task<bool> AppModel::bootstrapSeedingAndSelection(BootstrapRun &run) {
    Clock &clock = *run.model->m_environment.clock;
    // The user's own choice made during the run wins over the remembered one.
    const auto chosen = [&run]() -> std::optional<QString> {
        if (run.model->selectionVersion != run.selection)
            return std::nullopt;
        return run.model->restoreLastSelection();
    };
    if (run.model->qaSeed && run.model->isIsolatedQA()) {
        // A copy: sign-out drops the model's seed while these stores wait.
        const QAScaleSeed seed = *run.model->qaSeed;
        // The conversation shown first is stored and shown before the rest, which follows in
        // batches small enough that a read the user waits for never queues behind all of it.
        const std::optional<QString> first = chosen();
        const QAScaleHistory::Range firstRange = first ? seed.messages.rangeOf(*first) : QAScaleHistory::Range{};
        const auto isShownFirst = [&firstRange](qsizetype position) {
            return position >= firstRange.start && position < firstRange.start + firstRange.count;
        };
        QStringList firstSpace;
        QStringList otherSpaces;
        otherSpaces.reserve(seed.conversationIDs.size());
        for (const QString &conversationID : seed.conversationIDs)
            (first && conversationID == *first ? firstSpace : otherSpaces).append(conversationID);
        // One transaction for every other space: one per space kept the disk busy for minutes.
        QHash<QString, qint64> generations =
            co_await run.repository->captureGenerationsAndValidateLeases(std::move(firstSpace), clock.wallNow());
        if (!run.currentWithCache())
            co_return false;
        co_await run.repository->storeMessages(seed.messages.mid(firstRange.start, firstRange.count), generations);
        if (!run.currentWithCache())
            co_return false;
        // Its batch is stored and dropped: the conversation's read and refresh grow from there.
        run.model->m_startupHeapRelease.releaseOnce();
        if (first && run.model->selectionVersion == run.selection)
            co_await openRestoredConversation(run, *first);
        if (!run.currentWithCache())
            co_return false;
        // The first conversation's stored batch, and the page its refresh fetched, are dropped.
        run.model->m_startupHeapRelease.releaseOnce();
        generations.insert(
            co_await run.repository->captureGenerationsAndValidateLeases(std::move(otherSpaces), clock.wallNow()));
        // Each batch is made as it is sent: all the rest at once would hold every message.
        constexpr qsizetype batchSize = 2'000;
        qsizetype next = 0;
        while (next < seed.messages.size()) {
            QList<ChatMessage> batch;
            batch.reserve(batchSize);
            for (; next < seed.messages.size() && batch.size() < batchSize; ++next) {
                if (!isShownFirst(next))
                    batch.append(seed.messages.at(next));
            }
            if (batch.isEmpty())
                break;
            if (!run.currentWithCache())
                co_return false;
            co_await run.repository->storeMessages(std::move(batch), generations);
        }
        co_return run.currentWithCache();
    }

    if (const std::optional<QString> remembered = chosen())
        co_await openRestoredConversation(run, *remembered);
    if (!run.currentWithCache())
        co_return false;

    if (run.model->m_isDemo && !run.model->qaSeed) {
        std::shared_ptr<ChatService> seeding = run.service;
        if (const auto *scenario = dynamic_cast<const QAScenarioChatService *>(run.service.get()))
            seeding = scenario->demo();
        const QList<Conversation> conversations = run.model->m_conversations;
        for (const Conversation &conversation : conversations) {
            const qint64 generation = co_await run.repository->accessGeneration(conversation.id);
            const Page<ChatMessage> page =
                co_await seeding->messages(conversation.id, std::nullopt, std::nullopt, CancelToken::none());
            if (!run.currentWithCache())
                co_return false;
            co_await run.repository->validateLease(conversation.id, generation, clock.wallNow());
            const QHash<QString, qint64> generations{{conversation.id, generation}};
            co_await run.repository->storeMessages(page.values, generations);
        }
    }
    co_return true;
}

QCoro::Task<void> AppModel::openRestoredConversation(BootstrapRun &run, QString conversationID) {
    AppModel &model = *run.model;
    if (run.openedFromCache != conversationID || model.m_selectedID != conversationID) {
        co_await model.selectConversation(std::move(conversationID));
        co_return;
    }
    // Its cached snapshot is on screen already: reading it again would only redraw it.
    const QPointer<AppModel> guarded = run.model;
    co_await model.refreshSelectedConversation(conversationID, model.selectionVersion);
    // It was shown before any back end could take its read mark; now one can.
    if (guarded && guarded->isCurrent(run.session, run.repository) && guarded->m_selectedID == conversationID)
        guarded->markVisibleConversationRead();
}

} // namespace orvane
