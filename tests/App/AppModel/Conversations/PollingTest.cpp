/*
 * Exercises the periodic polling tick, the check of cached access to the selected conversation,
 * and the gathering of resource names from relay events. The clock is moved by hand, so a tick
 * comes exactly when a test lets thirty seconds pass. A tick does two things under different
 * conditions: it flushes read marks whenever the model is online, and it refreshes messages when
 * four conditions hold together. The access check clears what is shown for a conversation whose
 * lease has run out and leaves other content alone.
 */
#include "../ConversationTestSupport.h"

#include <algorithm>

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

class PollingTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        model->setSelectedID(kA);
    }
};

TEST_F(PollingTest, ATickRefreshesOnlyOnlineOutsideTheDemoWhileActiveAndLiveSyncIsDown) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> arrange;
        bool refreshes;
    };
    // The first case breaks nothing, and each of the others breaks one condition, so a missing
    // refresh can be put down to that condition.
    for (const Case &c : {Case{"all hold", [](AppModel &) {}, true},
                          Case{"offline", [](AppModel &m) { m.setOnline(false); }, false},
                          Case{"demo", [](AppModel &m) { m.setIsDemo(true); }, false},
                          Case{"in the background", [](AppModel &m) { m.isApplicationActive = [] { return false; }; },
                               false},
                          Case{"live sync healthy", [](AppModel &m) { m.relayHealthy = true; }, false}}) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so everything an earlier case may have switched is put back
        // before arrange runs.
        model->setOnline(true);
        model->setIsDemo(false);
        model->isApplicationActive = [] { return true; };
        model->relayHealthy = false;
        c.arrange(*model);
        chat->pageRequests.clear();
        model->readTasks.clear();
        // Forgetting what was stored and confirmed makes the mark at 100 unsent again. Otherwise a
        // mark confirmed in an earlier case would leave this tick nothing to flush.
        model->confirmedReadThrough.clear();
        model->persistedReadThrough.clear();
        model->locallyReadThrough.insert(kA, Timestamp{100});
        model->startPolling();
        // Stops just short of the thirty seconds and lets pending work run, so a tick that came
        // too early would be noticed.
        clock.advance(29.9);
        runPendingEvents();
        EXPECT_TRUE(chat->pageRequests.isEmpty());
        EXPECT_EQ(model->readTasks.count(kA), 0u);
        clock.advance(0.1);
        // Every tick flushes the read state, online.
        if (model->online()) {
            ASSERT_TRUE(waitUntil([&] { return model->readTasks.count(kA) == 1; }));
        }
        if (c.refreshes) {
            ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
        }
        // A refresh that should not happen could still be queued at this point. Running the
        // pending events first gives it the chance to show up in the count.
        runPendingEvents();
        EXPECT_EQ(chat->pageRequests.size(), c.refreshes ? 1 : 0);
        // The tick's refresh and read flush run on after the cancel; each case starts from rest.
        model->pollingTask->cancel();
        ASSERT_TRUE(waitUntil([&] {
            return model->pollingTask->isFinished() &&
                   std::ranges::all_of(model->readTasks, [](const auto &entry) { return entry.second.isFinished(); });
        }));
    }
}

TEST_F(PollingTest, CancellingDuringTheSleepEndsWithoutATick) {
    model->startPolling();
    // The task is waiting for its next tick at this point. Moving the clock past the full interval
    // afterwards must not bring that tick about.
    model->pollingTask->cancel();
    clock.advance(30);
    runPendingEvents();
    EXPECT_TRUE(chat->pageRequests.isEmpty());
    EXPECT_TRUE(model->pollingTask->isFinished());
}

TEST_F(PollingTest, AnExpiredLeaseDropsThatConversationsContentOnly) {
    // The messages cached here belong to spaces/B, not to the selected spaces/A, and the search
    // result below is from spaces/B too. That result has to outlast the check.
    cacheMessages(kB, {message("spaces/B/messages/1", kB)});
    ChatMessage root = message("spaces/A/messages/1");
    root.threadID = "spaces/A/threads/1";
    root.attachments = {MessageAttachment{"a1", "a.png", "image/png", std::nullopt, std::nullopt, std::nullopt}};
    model->setMessages({root});
    model->setThread(root);
    model->setThreadMessages({reply("spaces/A/messages/2", "spaces/A/threads/1")});
    model->setCachedResults({message("spaces/B/messages/1", kB)});

    runTask(model->checkSelectedAccess());

    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    // The open thread is not closed: its root keeps its id, while the text gives way to a notice
    // and the attachments go.
    EXPECT_EQ(model->thread()->text, "Reconnect to validate access to this thread.");
    EXPECT_TRUE(model->thread()->attachments.isEmpty());
    EXPECT_EQ(model->thread()->id, root.id);
    EXPECT_EQ(model->cachedResults().size(), 1);
    EXPECT_EQ(model->status(), "Cached access expired · reconnect to view messages");
}

TEST_F(PollingTest, SigningOutDuringALeaseQueryLeavesEveryListAlone) {
    model->setMessages({message("spaces/A/messages/1")});
    Started<void> checking(model->checkSelectedAccess());
    // The sign-out falls between the start of the check and its result. The check has to notice it
    // and must not clear the messages, which the same missing lease would otherwise cause.
    model->setSigningOut(true);
    checking.result();
    EXPECT_EQ(model->messages().size(), 1);
}

TEST_F(PollingTest, ResourceNamesKeepEventOrderAndDuplicates) {
    RelayEvent first;
    first.resourceNames = {"spaces/A/messages/1", "spaces/A"};
    RelayEvent second;
    second.resourceNames = {"spaces/A"};
    // The names are strung together event by event, and spaces/A appears twice because repeats are
    // kept.
    EXPECT_EQ(AppModel::resourceNames({first, second}), (QStringList{"spaces/A/messages/1", "spaces/A", "spaces/A"}));
    EXPECT_TRUE(AppModel::resourceNames({}).isEmpty());
}

} // namespace
} // namespace orvane::modeltest
