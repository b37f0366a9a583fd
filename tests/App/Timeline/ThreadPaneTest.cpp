#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Widgets/TextLinkButton.h"

#include "App/AppModel/GatedChatService.h"
#include "App/Timeline/TimelineTestSupport.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

const QString kThread = QStringLiteral("spaces/A/threads/1");

ChatMessage threadMessage(int n, bool own = false) {
    ChatMessage reply = own ? ownMessage(QStringLiteral("spaces/A/messages/r%1").arg(n))
                            : message(QStringLiteral("spaces/A/messages/r%1").arg(n));
    reply.text = QStringLiteral("Reply number %1").arg(n);
    reply.threadID = kThread;
    reply.isThreadReply = n > 0;
    reply.createdAt = at(5, 9, n);
    return reply;
}

QList<ChatMessage> replies(int first, int count) {
    QList<ChatMessage> shown;
    for (int n = first; n < first + count; ++n)
        shown.append(threadMessage(n));
    return shown;
}

class ThreadPaneTest : public TimelineTest {
protected:
    ThreadPaneTest() {
        model->setAccount(account());
        model->setSelectedID(QStringLiteral("spaces/A"));
        pane.resize(420, 520);
    }
    void open(const QList<ChatMessage> &shown) {
        model->setThread(threadMessage(0));
        model->setThreadMessages(shown);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Opens the thread through the model over a back end that answers with `shown` and, on the
    // next page, `earlier`; the replies land in a real cache, as the app's do.
    void openFromServer(const QList<ChatMessage> &shown, const QList<ChatMessage> &earlier) {
        model->service = chat;
        model->repository = openRepository();
        model->setConversations({conversation(QStringLiteral("spaces/A"))});
        const QString space = QStringLiteral("spaces/A");
        chat->pages.append({{space, kThread, std::nullopt}, Page<ChatMessage>{shown, QStringLiteral("earlier")}});
        chat->pages.append({{space, kThread, QStringLiteral("earlier")}, Page<ChatMessage>{earlier, std::nullopt}});
        runTask(model->selectConversation(space));
        runTask(model->openThread(threadMessage(0)));
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        settle();
    }
    void loadEarlierReplies() {
        pane.loadButton().click();
        EXPECT_TRUE(waitUntil([this] { return !model->loadingOlderThread() && !model->threadOlderToken(); }));
        settle();
    }
    const MessageRow *rowOf(const QString &id) const {
        for (const MessageRow *row : pane.rows()) {
            if (row->value().message.id == id)
                return row;
        }
        return nullptr;
    }
    QScrollBar &bar() const { return *pane.list().verticalScrollBar(); }
    bool endInView() const { return bar().value() == bar().maximum(); }

    std::shared_ptr<modeltest::GatedChatService> chat = std::make_shared<modeltest::GatedChatService>(false);
    ThreadPane pane{*model, services};
};

TEST_F(ThreadPaneTest, OpeningAThreadShowsItsEnd) {
    open(replies(1, 30));
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_TRUE(endInView());
    EXPECT_TRUE(pane.atBottom());
    ASSERT_EQ(pane.rows().size(), 31);
    EXPECT_EQ(pane.rows().first()->value().message.id, threadMessage(0).id);
    EXPECT_TRUE(pane.rows().first()->value().inThread);
    saveLightAndDarkScreenshots(pane, QStringLiteral("thread-pane"));
}

TEST_F(ThreadPaneTest, TheScrollBarShowsOnlyWhenThereIsMoreThanFitsAndRowsKeepTheirWidth) {
    open(replies(1, 2));
    EXPECT_EQ(bar().maximum(), 0);
    EXPECT_FALSE(bar().isVisible());
    const int width = pane.rows().first()->width();
    ASSERT_GT(width, 0);
    EXPECT_LT(width, pane.list().viewport()->width());

    model->setThreadMessages(replies(1, 30));
    settle();
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_TRUE(bar().isVisible());
    EXPECT_TRUE(endInView());
    for (const MessageRow *row : pane.rows())
        EXPECT_EQ(row->width(), width);

    model->setThreadMessages(replies(1, 1));
    settle();
    EXPECT_FALSE(bar().isVisible());
    EXPECT_EQ(pane.rows().last()->width(), width);
}

TEST_F(ThreadPaneTest, OthersRepliesLeaveAReaderInPeaceButOwnRepliesAlwaysShow) {
    open(replies(1, 30));
    bar().setValue(0);
    settle();
    EXPECT_FALSE(pane.atBottom());
    model->setThreadMessages(replies(1, 31));
    settle();
    EXPECT_EQ(bar().value(), 0);

    QList<ChatMessage> withOwn = replies(1, 31);
    withOwn.append(threadMessage(32, true));
    model->setThreadMessages(withOwn);
    settle();
    EXPECT_TRUE(endInView());

    // At the end, someone else's reply keeps the end in view.
    withOwn.append(threadMessage(33));
    model->setThreadMessages(withOwn);
    settle();
    EXPECT_TRUE(endInView());
}

TEST_F(ThreadPaneTest, TheRootShowsOnceAndEveryReplyShowsEvenWithASharedRenderId) {
    QList<ChatMessage> shown = replies(0, 3);
    open(shown);
    // The root is among the replies: no separate row for it.
    EXPECT_EQ(pane.rows().size(), 3);
    EXPECT_TRUE(pane.rootRow().isHidden());

    // Two messages that the model maps to one render id still make two rows.
    model->setMessageRenderIDs({{shown[1].id, QStringLiteral("local-1")}, {shown[2].id, QStringLiteral("local-1")}});
    model->setThreadMessages(replies(1, 2));
    settle();
    ASSERT_EQ(pane.rows().size(), 3);
    EXPECT_EQ(pane.rows()[1]->value().message.id, shown[1].id);
    EXPECT_EQ(pane.rows()[2]->value().message.id, shown[2].id);
    for (const MessageRow *row : pane.rows())
        EXPECT_TRUE(row->isVisible());
}

TEST_F(ThreadPaneTest, TheReplyThatWasFirstStaysAtTheTopWhenEarlierRepliesArrive) {
    openFromServer(replies(30, 30), replies(1, 29));
    ASSERT_EQ(model->threadMessages().size(), 30);
    ASSERT_TRUE(endInView());
    loadEarlierReplies();
    ASSERT_EQ(model->threadMessages().size(), 59);
    const MessageRow *first = rowOf(threadMessage(30).id);
    ASSERT_TRUE(first);
    EXPECT_GT(first->y(), 0);
    EXPECT_EQ(bar().value(), first->y());
    EXPECT_FALSE(pane.atBottom());

    // Once the user scrolls, a later reply no longer pulls the list back to that reply.
    bar().triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    QList<ChatMessage> more = model->threadMessages();
    more.append(threadMessage(59));
    more.last().id = QStringLiteral("spaces/A/messages/late");
    model->setThreadMessages(more);
    settle();
    EXPECT_EQ(bar().value(), 0);
}

TEST_F(ThreadPaneTest, WithoutRepliesTheRootStaysAtTheTopWhenEarlierRepliesArrive) {
    openFromServer({}, replies(1, 30));
    ASSERT_TRUE(model->threadMessages().isEmpty());
    ASSERT_FALSE(pane.rootRow().isHidden());
    loadEarlierReplies();
    ASSERT_EQ(model->threadMessages().size(), 30);
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_EQ(bar().value(), pane.rootRow().y());
    EXPECT_FALSE(pane.atBottom());
}

TEST_F(ThreadPaneTest, TheLoadButtonFollowsTheTokenTheLoadAndTheNetwork) {
    open(replies(1, 2));
    EXPECT_TRUE(pane.loadButton().isHidden());
    model->setThreadOlderToken(QStringLiteral("older"));
    EXPECT_FALSE(pane.loadButton().isHidden());
    EXPECT_EQ(pane.loadButton().text(), QStringLiteral("Load earlier replies"));
    EXPECT_TRUE(pane.loadButton().isEnabled());
    model->setLoadingOlderThread(true);
    EXPECT_EQ(pane.loadButton().text(), QStringLiteral("Loading earlier replies…"));
    EXPECT_FALSE(pane.loadButton().isEnabled());
    model->setLoadingOlderThread(false);
    model->setOnline(false);
    EXPECT_EQ(pane.loadButton().text(), QStringLiteral("Load earlier replies"));
    EXPECT_FALSE(pane.loadButton().isEnabled());
}

} // namespace
} // namespace orvane
