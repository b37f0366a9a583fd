/*
 * Checks the small decisions that AppModel makes from its own state, without starting a session or
 * talking to a server. The tests set fields directly and ask for the answer: whether work begun
 * earlier still belongs to the session, what a cache reset keeps, where a message would go and
 * whether it may be sent. Each test makes its own model, so no state passes from one to another.
 */
#include "ModelTestSupport.h"

#include "support/AsyncTestHelpers.h"


using namespace orvane;
using namespace orvane::modeltest;

namespace {

class SessionGuard : public ModelTest {};

} // namespace

TEST_F(SessionGuard, AcceptsOnlyTheSameSessionAndTheVeryCacheObject) {
    auto model = makeModel();
    const auto cache = openRepository();
    model->sessionVersion = 3;

    // A null cache means that the caller does not ask about it, so the session number alone
    // decides. The same holds further down, where the model does have a cache.
    EXPECT_TRUE(model->isCurrent(3, nullptr));
    EXPECT_FALSE(model->isCurrent(3, cache)) << "a cache given while the model holds none";
    model->repository = cache;
    EXPECT_TRUE(model->isCurrent(3, cache));
    EXPECT_FALSE(model->isCurrent(2, cache));
    EXPECT_FALSE(model->isCurrent(4, nullptr));

    // The caches are compared as objects, not by account or content. Work that still holds the old
    // object is stale even though the session number has stayed at 3.
    model->repository = openRepository();
    EXPECT_FALSE(model->isCurrent(3, cache)) << "the cache reopened for the same account is another object";
    EXPECT_TRUE(model->isCurrent(3, nullptr));

    model->setSigningOut(true);
    EXPECT_FALSE(model->isCurrent(3, nullptr));
    // The third argument lets through work that belongs to the sign-out itself. It lifts that one
    // bar alone: with session number 2 the answer is still no.
    EXPECT_TRUE(model->isCurrent(3, nullptr, true));
    EXPECT_FALSE(model->isCurrent(2, nullptr, true));
}

TEST_F(SessionGuard, ResettingTheSessionCachesEmptiesThemAndCancelsReadTasks) {
    auto model = makeModel();
    // The task sleeps for an hour on the test clock, so it is still waiting when the reset comes
    // and ends through its token.
    model->readTasks.emplace("spaces/A", TaskHandle::start([this](CancelToken token) -> QCoro::Task<void> {
        co_await clock.sleep(3'600, token);
    }));
    // Copied now, because the reset empties the map and the task can no longer be reached through
    // it.
    const CancelToken readTask = model->readTasks.at("spaces/A").token();
    // Every container gets one entry and every flag is set, so that finding them empty afterwards
    // shows the work of the reset and not a starting value.
    model->locallyReadThrough.insert("spaces/A", Timestamp{1});
    model->confirmedReadThrough.insert("spaces/A", Timestamp{1});
    model->persistedReadThrough.insert("spaces/A", Timestamp{1});
    model->pendingUnreadValidation.insert("spaces/A");
    model->metadataCheckedActivity.insert("spaces/A", Timestamp{1});
    model->lastFullMetadataSweep = Timestamp{1};
    model->membersCache.insert("spaces/A", {Timestamp{1}, {}});
    model->notificationSettingsCache.insert("spaces/A", {Timestamp{1}, {}});
    model->missedEventsPending = model->missedEventsCacheCleared = true;
    model->setConversations({conversation("spaces/A")});
    model->setSelectedID(QStringLiteral("spaces/A"));

    model->resetSessionCaches();

    EXPECT_TRUE(readTask.isCancelled());
    EXPECT_TRUE(model->readTasks.empty());
    EXPECT_TRUE(model->locallyReadThrough.isEmpty() && model->confirmedReadThrough.isEmpty()
                && model->persistedReadThrough.isEmpty() && model->metadataCheckedActivity.isEmpty());
    EXPECT_TRUE(model->pendingUnreadValidation.isEmpty() && model->membersCache.isEmpty()
                && model->notificationSettingsCache.isEmpty());
    // The distant past stands for "never swept", so by its age the next full sweep is due.
    EXPECT_EQ(model->lastFullMetadataSweep, Timestamp::distantPast());
    EXPECT_FALSE(model->missedEventsPending || model->missedEventsCacheCleared);
    // The list and the selection are what the user sees, not session caches, so the reset leaves
    // them as they were.
    EXPECT_EQ(model->conversations().size(), 1);
    EXPECT_EQ(model->selectedID(), "spaces/A");
}

// A target needs both an account and a selected conversation; with the account alone there is
// none.
TEST_F(SessionGuard, TheComposeTargetFollowsAccountSelectionAndThread) {
    auto model = makeModel();
    EXPECT_FALSE(model->composeTarget());
    model->setAccount(account());
    EXPECT_FALSE(model->composeTarget());
    model->setSelectedID(QStringLiteral("spaces/A"));
    EXPECT_EQ(model->composeTarget(), (ComposeTarget{"users/1", "spaces/A", std::nullopt}));

    ChatMessage root = message("spaces/A/messages/r");
    // This thread root has no thread ID, so the target stays the conversation itself. Once the ID
    // is set, the same root adds it as the third part.
    model->setThread(root);
    EXPECT_EQ(model->composeTarget(), (ComposeTarget{"users/1", "spaces/A", std::nullopt}));
    root.threadID = "spaces/A/threads/t";
    model->setThread(root);
    EXPECT_EQ(model->composeTarget(), (ComposeTarget{"users/1", "spaces/A", "spaces/A/threads/t"}));
}

// Each case changes one thing in a model that could send. The first row changes nothing and
// expects true, which ties each false below it to its own change.
TEST_F(SessionGuard, CanSendOnlyWithSomethingToSendToAListedConversation) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> change;
        bool canSend;
    };
    ChatMessage deletedRoot = message("spaces/A/messages/r");
    deletedRoot.isDeleted = true;
    // The blank draft includes U+2028, a line separator outside ASCII, so the test for blanks has
    // to know Unicode white space. A staged file makes up for an empty text.
    const QList<Case> cases{
        {"ready", [](AppModel &) {}, true},
        {"only blanks and line breaks", [](AppModel &m) { m.setDraftText(QString::fromUtf8(" \n\t\u2028 ")); }, false},
        {"a staged file and no text",
         [](AppModel &m) {
             m.setDraftText({});
             m.setStagedFile(QUrl::fromLocalFile("/tmp/a.txt"));
         },
         true},
        {"thread root deleted", [&](AppModel &m) { m.setThread(deletedRoot); }, false},
        {"palette open", [](AppModel &m) { m.setPalette(true); }, false},
        {"selection not listed", [](AppModel &m) { m.setSelectedID(QStringLiteral("spaces/Z")); }, false},
        {"no account", [](AppModel &m) { m.setAccount(std::nullopt); }, false},
        {"signing out", [](AppModel &m) { m.setSigningOut(true); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so that the change of one row does not reach the next.
        auto model = makeModel();
        model->setAccount(account());
        model->setConversations({conversation("spaces/A")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        model->setDraftText(QStringLiteral("hi"));
        c.change(*model);
        EXPECT_EQ(model->canSend(), c.canSend);
    }
}

// The text is passed on untrimmed, so " plan " keeps its spaces. An unset sender is left out of
// the filter, but a single space is not empty and goes through as it is.
TEST_F(SessionGuard, TheSearchFilterCopiesTheFieldsAndOmitsAnEmptySender) {
    auto model = makeModel();
    model->setSearchText(QStringLiteral(" plan "));
    model->setSearchSpace(QStringLiteral("spaces/A"));
    model->setSearchAfter(Timestamp{10});
    model->setSearchLinks(true);
    SearchFilter expected;
    expected.text = " plan ";
    expected.spaceID = "spaces/A";
    expected.after = Timestamp{10};
    expected.hasLink = true;
    EXPECT_EQ(model->searchFilter(), expected);

    model->setSearchSender(QStringLiteral(" "));
    expected.senderID = " ";
    EXPECT_EQ(model->searchFilter(), expected);
}

// The two lookups treat a repeated ID differently. Of three entries two keys remain, since the
// later "spaces/A" replaces the earlier one in the map, while the search through the list stops at
// "first".
TEST_F(SessionGuard, LookupsByIdKeepTheLastEntryAndFindTheFirst) {
    const QList<Conversation> list{conversation("spaces/A", "first"), conversation("spaces/B"),
                                   conversation("spaces/A", "last")};
    const auto byID = AppModel::conversationsByID(list);
    EXPECT_EQ(byID.size(), 2);
    EXPECT_EQ(byID.value("spaces/A").title, "last");
    EXPECT_EQ(AppModel::conversation("spaces/A", list)->title, "first");
    EXPECT_FALSE(AppModel::conversation("spaces/C", list));
}

TEST_F(SessionGuard, TheStartupEndLineTellsWhetherLiveSyncHoldsATask) {
    auto model = makeModel();
    LogCapture log;
    model->logStartupEnded();
    // The coroutine returns without suspending, so the task has finished by the time start()
    // returns. The second line still says true, because the log reports whether a handle is held
    // and not whether its work goes on.
    model->relayTask = TaskHandle::start([](CancelToken) -> QCoro::Task<void> { co_return; });
    ASSERT_TRUE(model->relayTask->isFinished());
    model->logStartupEnded();
    EXPECT_EQ(log.lines(), (QStringList{"com.tamsel.orvane.relay: startup ended; live sync running: false",
                                        "com.tamsel.orvane.relay: startup ended; live sync running: true"}));
}

