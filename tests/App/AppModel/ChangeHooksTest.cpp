/*
 * Drives the work that AppModel's setters start by themselves: the reset on an account change, the
 * delayed draft save, the local search and its measurements. Most tests build a model with a
 * selected space and an open cache, write a property, advance the test clock and wait for the task
 * the setter left in the model. The fixture and the model share one cache, so what the model saves
 * can be read back directly. Several tests raise the session version or change the filter while a
 * task is pending, which must make its outcome void.
 */
#include "ModelTestSupport.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "support/AsyncTestHelpers.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

const ComposeTarget kTarget{"users/1", "spaces/A", std::nullopt};

class ChangeHooks : public ModelTest {
protected:
    // A signed-in model with spaces/A selected and its cache open.
    std::unique_ptr<AppModel> composingModel() {
        auto model = makeModel();
        model->setAccount(account());
        model->setConversations({conversation("spaces/A")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        model->repository = cache();
        return model;
    }

    std::optional<ChatDraft> storedDraft() { return runTask(cache()->draft(kTarget)); }

    // A failed ASSERT returns from this helper only, so the failure is recorded but the calling
    // test goes on.
    void settle(const std::optional<TaskHandle> &task) {
        ASSERT_TRUE(task);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    }

    // A message of spaces/A sent now, in the cache under a valid lease.
    void cacheMessage(const QString &id, const QString &text) {
        runTask(cache()->validateLease("spaces/A", std::nullopt, clock.wallNow()));
        ChatMessage sent = message(id, "spaces/A", text);
        sent.createdAt = clock.wallNow();
        runTask(cache()->storeMessages({sent}, {}));
    }

    // Opened on first use: keying a cache takes a while, and most hooks need none.
    std::shared_ptr<EncryptedRepository> cache() {
        // Later calls hand back the same repository, so once a test destroys it the model still
        // holds a pointer to the destroyed cache.
        if (!m_cache)
            m_cache = openRepository();
        return m_cache;
    }

private:
    std::shared_ptr<EncryptedRepository> m_cache;
};

// Turns the local interaction statistics on for one test, so measurements are taken.
class MeasuredChangeHooks : public ChangeHooks {
protected:
    // The statistics are one instance for the whole process, so they must be switched off and
    // emptied after each test or later tests would find old entries.
    void SetUp() override { LocalInteractionStats::shared().setEnabled(true); }
    void TearDown() override {
        LocalInteractionStats::shared().setEnabled(false);
        LocalInteractionStats::shared().reset();
    }
    // The count and the samples are read apart because a search raises the count when it starts
    // and adds a sample only when it finishes.
    static qint64 countOf(const QString &name) { return LocalInteractionStats::shared().entries().value(name).count; }
    static qsizetype samplesOf(const QString &name) {
        return LocalInteractionStats::shared().entries().value(name).samples.size();
    }
};

} // namespace

TEST_F(ChangeHooks, ANewAccountIdResetsThePerAccountState) {
    struct Case {
        std::optional<ChatAccount> from;
        std::optional<ChatAccount> to;
        bool resets;
    };
    // Only a change of ID resets. The fourth case changes the name under the same ID and the fifth
    // goes from no account to none, so neither does.
    const QList<Case> cases{{std::nullopt, account("users/1"), true},
                            {account("users/1"), account("users/2"), true},
                            {account("users/1"), std::nullopt, true},
                            {account("users/1", "Ann"), account("users/1", "Ann Lee"), false},
                            {std::nullopt, std::nullopt, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.value_or(ChatAccount{}).id.toStdString() + " -> " +
                     c.to.value_or(ChatAccount{}).id.toStdString());
        auto model = makeModel();
        model->setAccount(c.from);
        model->setMessages({message("m1")});
        model->setMessageRenderIDs({{"m1", "INTENT-1"}});
        model->setTimeline(TimelineSnapshot(model->messages(), model->messageRenderIDs()));
        model->setReactionPickerMessageID(QStringLiteral("m1"));
        model->sendPublications.insert(QUuid::createUuid(), {});
        // Sleeps for 60 seconds on a clock that this test does not advance, so the task cannot end
        // by itself before the account changes.
        model->identityTask = TaskHandle::start([this](CancelToken token) -> QCoro::Task<void> {
            co_await clock.sleep(60, token);
        });
        // The first setAccount can cause a reset of its own, so the epoch is read and the recorded
        // avatar accounts are cleared after it. What is checked below then comes from the second
        // call.
        const QUuid epoch = model->reactionDetails->epoch();
        avatars.accounts.clear();

        model->setAccount(c.to);

        EXPECT_EQ(model->reactionDetails->epoch() != epoch, c.resets);
        EXPECT_EQ(!model->reactionPickerMessageID().has_value(), c.resets);
        EXPECT_EQ(avatars.accounts.size(), c.resets ? 1 : 0);
        if (c.resets) {
            // The avatars are told the new ID, or null after signing out.
            EXPECT_EQ(avatars.accounts.constFirst(), c.to ? std::optional<QString>(c.to->id) : std::nullopt);
        }
        EXPECT_EQ(model->identityTask->token().isCancelled(), c.resets);
        EXPECT_EQ(model->messageRenderIDs().isEmpty(), c.resets);
        EXPECT_EQ(model->sendPublications.isEmpty(), c.resets);
        // The timeline must be rebuilt together with the render IDs: once INTENT-1 is gone, the
        // row falls back to the message ID m1.
        EXPECT_EQ(model->timeline().rows().constFirst().renderID, c.resets ? "m1" : "INTENT-1");
        EXPECT_EQ(model->messages().size(), 1) << "the messages stay";
    }
}

TEST_F(ChangeHooks, ADraftIsSavedOnceAfterTheLastOfSeveralEdits) {
    auto model = composingModel();
    const quint64 revision = model->composerRevision;
    // The edits are 0.1 seconds apart, shorter than the delay, so each one restarts it and nothing
    // is saved during the 0.4 seconds of typing.
    for (const QString text : {"H", "He", "Hel", "Hell", "Hello"}) {
        if (text != "H") {
            clock.advance(0.1);
            runPendingEvents();
            EXPECT_FALSE(storedDraft()) << "saved before the edits paused";
        }
        model->setDraftText(text);
    }
    const Timestamp lastEdit = clock.wallNow();
    EXPECT_EQ(model->composerRevision, revision + 5);

    // Nothing is saved 0.17 seconds after the last edit, and the save runs by 0.19 seconds, so the
    // delay must end between the two.
    clock.advance(0.17);
    runPendingEvents();
    EXPECT_FALSE(storedDraft());
    clock.advance(0.02);
    settle(model->draftTask);

    const std::optional<ChatDraft> saved = storedDraft();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text, "Hello");
    EXPECT_EQ(saved->target, kTarget);
    // The draft carries the time of the last edit, not that of the save 0.19 seconds later.
    EXPECT_EQ(saved->updatedAt, lastEdit);
}

TEST_F(ChangeHooks, RewritingTheSameTextRestartsTheDelay) {
    auto model = composingModel();
    model->setStagedFile(QUrl::fromLocalFile("/tmp/plan.pdf"));
    clock.advance(0.1);
    // Writes an equal URL at 0.1 seconds. The save is still pending at 0.2 and comes by 0.3, so
    // the delay is counted from this write although the value did not change.
    model->setStagedFile(QUrl::fromLocalFile("/tmp/plan.pdf"));
    clock.advance(0.1);
    runPendingEvents();
    EXPECT_FALSE(storedDraft());
    clock.advance(0.1);
    settle(model->draftTask);
    ASSERT_TRUE(storedDraft());
    EXPECT_EQ(storedDraft()->fileURL, QUrl::fromLocalFile("/tmp/plan.pdf"));
}

TEST_F(ChangeHooks, ASuppressedEditCountsButNeitherSavesNorCancelsThePendingSave) {
    auto model = composingModel();
    model->setDraftText(QStringLiteral("kept"));
    model->suppressDraftSave = true;
    // Suppression skips only the save: the revision still goes up to 2, and the task started for
    // "kept" stays pending.
    model->setDraftText(QStringLiteral("loaded"));
    model->suppressDraftSave = false;
    EXPECT_EQ(model->composerRevision, 2u);

    clock.advance(0.2);
    settle(model->draftTask);
    // The composer now holds "loaded", yet "kept" is stored, so a save uses the text from the edit
    // that started it and not the text present when the delay ends.
    EXPECT_EQ(storedDraft()->text, "kept");
}

TEST_F(ChangeHooks, NoSaveWithoutASelectionOrACache) {
    auto model = makeModel();
    model->setAccount(account());
    model->repository = cache();
    model->setDraftText(QStringLiteral("no selection"));
    EXPECT_FALSE(model->draftTask);

    // Now the selection is there and the cache is missing, so each half of the test lacks just one
    // of the two conditions.
    model->setSelectedID(QStringLiteral("spaces/A"));
    model->repository.reset();
    model->setDraftText(QStringLiteral("no cache"));
    EXPECT_FALSE(model->draftTask);
}

TEST_F(ChangeHooks, ASaveOverTakenByANewSessionWritesNothing) {
    auto model = composingModel();
    model->setDraftText(QStringLiteral("late"));
    // The session changes while the save is waiting out its delay. The task still runs to its end,
    // but it must neither write nor report an issue.
    model->sessionVersion += 1;
    clock.advance(0.2);
    settle(model->draftTask);
    EXPECT_FALSE(storedDraft());
    EXPECT_FALSE(model->issue());
}

TEST_F(ChangeHooks, AFailedSaveTellsTheUser) {
    auto model = composingModel();
    // The model keeps its pointer to the destroyed cache, so the save is started and fails, unlike
    // a model without a cache, which starts none.
    runTask(cache()->destroy());
    model->setDraftText(QStringLiteral("lost?"));
    clock.advance(0.2);
    settle(model->draftTask);
    EXPECT_EQ(model->issue(), "Your draft could not be saved. Keep this window open and try again.");
}

TEST_F(ChangeHooks, LoadingADraftFillsTheComposerWithoutSavingIt) {
    auto model = composingModel();
    model->loadDraftIntoComposer(ChatDraft{kTarget, "stored", QUrl::fromLocalFile("/tmp/a.txt"), Timestamp{1}});
    EXPECT_EQ(model->draftText(), "stored");
    EXPECT_EQ(model->stagedFile(), QUrl::fromLocalFile("/tmp/a.txt"));
    EXPECT_FALSE(model->draftTask);
    // The flag must be down again after loading, or the user's next edits would not be saved.
    EXPECT_FALSE(model->suppressDraftSave);

    model->loadDraftIntoComposer(std::nullopt);
    EXPECT_EQ(model->draftText(), "");
    EXPECT_FALSE(model->stagedFile());
    EXPECT_FALSE(model->draftTask);
}

TEST_F(MeasuredChangeHooks, OpeningThePaletteIsMeasuredOnce) {
    auto model = makeModel();
    const qint64 before = countOf("palette_open");
    // Only the step from closed to open is measured; repeating true, or closing, adds nothing.
    model->setPalette(true);
    model->setPalette(true);
    model->setPalette(false);
    model->setPalette(false);
    EXPECT_EQ(countOf("palette_open"), before + 1);
}

TEST_F(ChangeHooks, OnlyTheSixFilterFieldsRestartTheLocalSearch) {
    auto model = makeModel();
    model->setSearchSpace(QStringLiteral("spaces/A"));
    EXPECT_FALSE(model->searchTask);

    // Writing an empty text is enough to start a search, while the change of space above started
    // none.
    model->setSearchText(QString());
    ASSERT_TRUE(model->searchTask);
    for (const auto &write : QList<std::function<void()>>{
             [&] { model->setSearchSender(QString()); }, [&] { model->setSearchAfter(std::nullopt); },
             [&] { model->setSearchBefore(std::nullopt); }, [&] { model->setSearchAttachments(false); },
             [&] { model->setSearchLinks(false); }}) {
        // The token is taken before the write because the write replaces the task. Its
        // cancellation shows that the running search was given up for a new one.
        const CancelToken previous = model->searchTask->token();
        write();
        EXPECT_TRUE(previous.isCancelled());
    }
}

TEST_F(MeasuredChangeHooks, WritesInOneTurnSearchTheCacheOnceWithTheLastFilter) {
    cacheMessage("spaces/A/messages/1", "budget plan");
    cacheMessage("spaces/A/messages/2", "lunch");
    auto model = composingModel();
    const qint64 revision = model->performanceRevision();
    const qint64 started = countOf("search_data");
    const qsizetype finished = samplesOf("search_data");

    // The three writes happen before the event loop gets a turn, so each replaces the search
    // before it. Three starts are counted, but only the last search finishes, which gives one
    // sample and the one hit for "budget".
    model->setSearchText(QStringLiteral("lunch"));
    model->setSearchText(QStringLiteral("budget"));
    model->setSearchLinks(false);
    settle(model->searchTask);

    ASSERT_EQ(model->cachedResults().size(), 1);
    EXPECT_EQ(model->cachedResults().constFirst().id, "spaces/A/messages/1");
    EXPECT_EQ(countOf("search_data"), started + 3);
    EXPECT_EQ(samplesOf("search_data"), finished + 1) << "one search finished";
    EXPECT_EQ(model->performanceDrawNames(), QStringList{"cached_search"});
    // The draw revision follows the published result, so it rises by one and not by three.
    EXPECT_EQ(model->performanceRevision(), revision + 1);
}

TEST_F(ChangeHooks, AResultForAnotherFilterOrSessionIsDropped) {
    cacheMessage("spaces/A/messages/1", "budget");
    auto model = composingModel();

    model->setSearchText(QStringLiteral("budget"));
    // Changing the space starts no new search, so the one begun for the text is what settles. Its
    // hit lies in spaces/A and must not appear under a filter for spaces/B.
    model->setSearchSpace(QStringLiteral("spaces/B"));
    settle(model->searchTask);
    EXPECT_TRUE(model->cachedResults().isEmpty());

    // The space is cleared before the text is written, as only the second write starts a search;
    // the session then moves on while that search is pending.
    model->setSearchSpace(std::nullopt);
    model->setSearchText(QStringLiteral("budget"));
    model->sessionVersion += 1;
    settle(model->searchTask);
    EXPECT_TRUE(model->cachedResults().isEmpty());
    EXPECT_TRUE(model->performanceDrawNames().isEmpty()) << "no measurement without the statistics";

    // The same text in the current session does give the hit, so the result above was lost to the
    // session change alone.
    model->setSearchText(QStringLiteral("budget"));
    settle(model->searchTask);
    EXPECT_EQ(model->cachedResults().size(), 1);
}

TEST_F(ChangeHooks, AFailedSearchTellsTheUserOnlyInItsOwnSession) {
    auto model = composingModel();
    runTask(cache()->destroy());
    model->setSearchText(QStringLiteral("x"));
    // The search fails in both halves of the test, but this one belongs to a session that has
    // ended, so its failure is not shown.
    model->sessionVersion += 1;
    settle(model->searchTask);
    EXPECT_FALSE(model->issue());

    model->setSearchText(QStringLiteral("y"));
    settle(model->searchTask);
    EXPECT_EQ(model->issue(), "Local search is unavailable. Try refreshing your cache.");
}

TEST_F(ChangeHooks, AKeystrokeCancelsTheRunningSearchAndTheOldResultsStayUntilTheNewAnswer) {
    cacheMessage("spaces/A/messages/1", "budget");
    cacheMessage("spaces/A/messages/2", "lunch");
    auto model = composingModel();
    model->setSearchText(QStringLiteral("budget"));
    settle(model->searchTask);
    ASSERT_EQ(model->cachedResults().size(), 1);

    model->setSearchText(QStringLiteral("lunc"));
    const CancelToken running = model->searchTask->token();
    model->setSearchText(QStringLiteral("lunch"));
    EXPECT_TRUE(running.isCancelled());
    // Read before the new search has had a turn: cancelling does not empty the list, so the old
    // hit stays visible until the new answer replaces it.
    EXPECT_EQ(model->cachedResults().constFirst().id, "spaces/A/messages/1");
    settle(model->searchTask);
    EXPECT_EQ(model->cachedResults().constFirst().id, "spaces/A/messages/2");
}

TEST_F(ChangeHooks, WithoutACacheTheSearchShowsNoResults) {
    auto model = makeModel();
    // Starts with a result in place, so the empty list at the end shows that the search cleared
    // it. A missing cache counts as no hits and not as a failure.
    model->setCachedResults({message("spaces/A/messages/1")});
    model->setSearchText(QString());
    settle(model->searchTask);
    EXPECT_TRUE(model->cachedResults().isEmpty());
    EXPECT_FALSE(model->issue());
}

TEST_F(ChangeHooks, ThreadRowsUseTheRenderIdsAndKeepEveryReply) {
    auto model = makeModel();
    ChatMessage reply = message("spaces/A/messages/2");
    reply.isThreadReply = true;
    ChatMessage deleted = message("spaces/A/messages/3");
    deleted.isThreadReply = true;
    // A deleted reply is not filtered out of the thread and keeps its reply count. It has no
    // render ID here, so its row uses the message ID.
    deleted.isDeleted = true;
    deleted.replyCount = 4;
    model->setThreadMessages({reply, deleted});
    model->setMessageRenderIDs({{"spaces/A/messages/2", "INTENT-2"}});

    const QList<TimelineSnapshot::Row> rows = model->threadRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).renderID, "INTENT-2");
    EXPECT_EQ(rows.at(1).renderID, "spaces/A/messages/3");
    EXPECT_EQ(rows.at(1).replyCount, 4);
}

TEST_F(ChangeHooks, ReplacingMembersKeepsOrderAndTheUnmatched) {
    const ChatMember ann{"users/1", "Ann", {}, {}, {}};
    const ChatMember bo{"users/2", "Bo", {}, {}, {}};
    const ChatMember annResolved{"users/1", "Ann Lee", "ann@example.com", {}, "HUMAN"};
    // The replacements are looked up by ID: users/1 is swapped where it stands, and Bo, who has no
    // entry, is kept.
    EXPECT_EQ(AppModel::replacingMembers({ann, bo}, {{"users/1", annResolved}}), (QList<ChatMember>{annResolved, bo}));
    EXPECT_EQ(AppModel::replacingMembers({ann, bo}, {}), (QList<ChatMember>{ann, bo}));
}
