/*
 * Drives the model through opening, paging and closing a reply thread inside a selected
 * conversation. Each test starts with one conversation selected, scripts pages or failures by
 * thread and page token, and checks the replies shown, the drafts stored and the requests made.
 * The composer is shared by conversation and thread, so each move saves the text under the place
 * it was typed in before loading the next. Gates hold pages back to let another open or a close
 * overtake a load.
 */
#include "../ConversationTestSupport.h"

#include "App/AppModel/ErrorDescription.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");
const QString kThread1 = QStringLiteral("spaces/A/threads/1");
const QString kThread2 = QStringLiteral("spaces/A/threads/2");

// Makes a message that belongs to a thread without marking it as a reply, the form openThread is
// given here.
ChatMessage root(const QString &id, const QString &threadID, const QString &spaceID = kA) {
    ChatMessage made = message(id, spaceID);
    made.threadID = threadID;
    return made;
}

class ThreadsTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        // This selection already asks for one page, so the request counts in the tests below start
        // at 1, not 0.
        runTask(model->selectConversation(kA));
    }
};

TEST_F(ThreadsTest, OpeningAndClosingKeepsSeparateDraftsAndShowsOnlyTheThreadsReplies) {
    storeDraft(kA, "thread draft", kThread1);
    // The page for thread 1 also carries a reply of thread 2 and a message outside both; neither
    // may be shown among the thread's replies.
    scriptPage(kA,
               {reply("spaces/A/messages/11", kThread1), reply("spaces/A/messages/21", kThread2),
                message("spaces/A/messages/3")},
               "older", kThread1);
    model->setDraftText("conversation text");

    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    EXPECT_EQ(storedDraftText(kA), "conversation text");
    EXPECT_EQ(model->draftText(), "thread draft");
    EXPECT_EQ(ids(model->threadMessages()), QStringList{"spaces/A/messages/11"});
    EXPECT_EQ(model->threadOlderToken(), "older");
    // The stray reply isn't written to the cache under its own thread either.
    EXPECT_EQ(ids(runTask(model->repository->messages(kA, kThread2))), QStringList{});

    model->setDraftText("thread draft, longer");
    runTask(model->closeThread());
    EXPECT_FALSE(model->thread());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_EQ(model->draftText(), "conversation text");
    // Closing saves the longer text under the thread, while the conversation gets back the draft
    // saved when the thread opened.
    EXPECT_EQ(storedDraftText(kA, kThread1), "thread draft, longer");
}

TEST_F(ThreadsTest, OpeningThreadBWhileALoadsShowsOnlyB) {
    scriptPage(kA, {reply("spaces/A/messages/11", kThread1)}, std::nullopt, kThread1);
    scriptPage(kA, {reply("spaces/A/messages/21", kThread2)}, std::nullopt, kThread2);
    chat->pageGate = Gate();
    Started<void> openingA(model->openThread(root("spaces/A/messages/1", kThread1)));
    ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 1; }));
    // Typed after A opened but before its page came. Opening B has to save it under A's thread,
    // where the last check looks for it.
    model->setDraftText("typed in A");
    Started<void> openingB(model->openThread(root("spaces/A/messages/2", kThread2)));
    ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 2; }));
    // Releases both pages at once. A's reply arrives for a thread that is no longer open and must
    // not be shown.
    chat->pageGate->open();
    openingA.result();
    openingB.result();

    EXPECT_EQ(model->thread()->id, "spaces/A/messages/2");
    EXPECT_EQ(ids(model->threadMessages()), QStringList{"spaces/A/messages/21"});
    EXPECT_EQ(storedDraftText(kA, kThread1), "typed in A");
}

TEST_F(ThreadsTest, ClosingDuringAnOlderRepliesLoadDropsTheLatePage) {
    scriptPage(kA, {reply("spaces/A/messages/11", kThread1)}, "t1", kThread1);
    // Scripted for the token "t1", so it answers only the request for older replies, not the
    // opening one.
    scriptPage(kA, {reply("spaces/A/messages/10", kThread1)}, std::nullopt, kThread1, "t1");
    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    chat->pageGate = Gate();
    Started<void> loading(model->loadOlderThreadReplies());
    EXPECT_TRUE(model->loadingOlderThread());
    // A second call during the load returns without asking again. Were it to send a request, this
    // line would wait at the closed gate.
    runTask(model->loadOlderThreadReplies());
    ASSERT_TRUE(waitUntil([&] { return chat->pageGate->waitingCount() == 1; }));
    runTask(model->closeThread());
    chat->pageGate->open();
    loading.result();

    // Closing ends the loading state too, otherwise the next thread would seem to be loading older
    // replies.
    EXPECT_FALSE(model->loadingOlderThread());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    // The selection in SetUp, the opening of the thread and a single load of older replies.
    EXPECT_EQ(chat->pageRequests.size(), 3);
}

TEST_F(ThreadsTest, OlderRepliesEndWhenTheTokenRepeats) {
    scriptPage(kA, {reply("spaces/A/messages/11", kThread1)}, "t1", kThread1);
    // The page asked for with "t1" names "t1" again as its next token. Following it would fetch
    // the same page forever, so the model drops the token and paging ends, though this page's
    // replies are still merged in.
    scriptPage(kA, {reply("spaces/A/messages/10", kThread1)}, "t1", kThread1, "t1");
    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    runTask(model->loadOlderThreadReplies());
    EXPECT_EQ(ids(model->threadMessages()), (QStringList{"spaces/A/messages/10", "spaces/A/messages/11"}));
    EXPECT_FALSE(model->threadOlderToken());
}

TEST_F(ThreadsTest, ARefusalRevokesTheCacheOnlyWhenPagingOlderReplies) {
    cacheMessages(kA, {message("spaces/A/messages/1")});
    runTask(model->selectConversation(kA));
    scriptPage(kA, {reply("spaces/A/messages/11", kThread1)}, "t1", kThread1);
    // Failures are matched by conversation, thread and token; no token means the first page, which
    // is the request made on opening.
    chat->pageFailures.append({{kA, kThread2, std::nullopt}, ChatError::permission()});
    runTask(model->openThread(root("spaces/A/messages/2", kThread2)));
    EXPECT_EQ(model->issue(), errors::userFacingDescription(std::make_exception_ptr(ChatError::permission())));
    // A refusal on opening is reported, but the conversation's cached messages stay usable.
    EXPECT_TRUE(cacheGrantsAccess(kA));

    // The same thread's first page succeeds and only the request for "t1" fails, which puts the
    // failure into paging.
    chat->pageFailures.append({{kA, kThread1, QStringLiteral("t1")}, ChatError::missing()});
    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    runTask(model->loadOlderThreadReplies());
    EXPECT_EQ(model->issue(), errors::userFacingDescription(std::make_exception_ptr(ChatError::missing())));
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_FALSE(model->threadOlderToken());
    // The messages and replies are gone, but the thread itself stays open.
    EXPECT_TRUE(model->thread());
    EXPECT_FALSE(cacheGrantsAccess(kA));
}

TEST_F(ThreadsTest, ARootOfAnotherConversationDoesNotOpen) {
    model->setDraftText("stays");
    runTask(model->openThread(root("spaces/B/messages/1", "spaces/B/threads/1", "spaces/B")));
    EXPECT_FALSE(model->thread());
    EXPECT_EQ(model->draftText(), "stays");
    // Just the one from SetUp: the root is turned away before any page is asked for or the draft
    // is touched.
    EXPECT_TRUE(chat->pageRequests.size() == 1);
}

TEST_F(ThreadsTest, TextThatCouldNotBeSavedStaysWhenOpeningOrClosing) {
    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    model->setDraftText("unsaved reply");
    // Fails the save only after the thread is open, so the text typed there has no place to go.
    model->repository = brokenRepository();
    runTask(model->closeThread());
    EXPECT_EQ(model->thread()->id, "spaces/A/messages/1");
    EXPECT_EQ(model->draftText(), "unsaved reply");
    EXPECT_EQ(model->issue(), "Your draft could not be saved.");

    // Opening another thread meets the same failed save and must also stay put, or the text would
    // be replaced by the other thread's draft.
    runTask(model->openThread(root("spaces/A/messages/2", kThread2)));
    EXPECT_EQ(model->thread()->id, "spaces/A/messages/1");
    EXPECT_EQ(model->draftText(), "unsaved reply");
}

TEST_F(ThreadsTest, AThreadDraftThatCouldNotBeReadIsNotOverwrittenWhenClosing) {
    const std::shared_ptr<EncryptedRepository> working = model->repository;
    storeDraft(kA, "thread draft", kThread1);
    // Every read fails from this cache object; the empty composer it leaves stores nothing.
    model->repository = brokenRepository();
    runTask(model->selectConversation(kA));
    // Cleared so that the issue found below can only come from opening the thread.
    model->setIssue(std::nullopt);
    runTask(model->openThread(root("spaces/A/messages/1", kThread1)));
    EXPECT_EQ(model->thread()->id, "spaces/A/messages/1");
    EXPECT_EQ(model->draftText(), "");
    EXPECT_TRUE(model->issue().has_value());

    // Closing now could write successfully, so the stored draft survives only because the unread
    // composer is not saved.
    model->repository = working;
    runTask(model->closeThread());
    EXPECT_EQ(storedDraftText(kA, kThread1), "thread draft");
}

} // namespace
} // namespace orvane::modeltest
