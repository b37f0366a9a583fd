#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/ThreadPane.h"
#include "App/Timeline/ThreadReplyTable.h"
#include "App/Widgets/TextLinkButton.h"

#include "App/AppModel/GatedChatService.h"
#include "App/Timeline/TimelineTestSupport.h"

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
    int count() const { return int(pane.list().messages().size()); }
    // Where the message's row begins in the list, or -1 when the list does not show it.
    int topOf(const QString &id) const {
        for (int i = 0; i < count(); ++i) {
            if (pane.list().messages()[i].message.id == id)
                return pane.list().rectOfMessage(i).y();
        }
        return -1;
    }
    // The row widgets the list holds now: those of the rows on screen.
    QList<MessageRow *> rowsOnScreen() const {
        QList<MessageRow *> shown;
        for (int i = 0; i < count(); ++i) {
            if (MessageRow *row = pane.list().rowWidget(i))
                shown.append(row);
        }
        return shown;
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
    ASSERT_EQ(count(), 31);
    EXPECT_TRUE(pane.list().showsRootApart());
    EXPECT_EQ(pane.list().messages().first().message.id, threadMessage(0).id);
    // Only the rows on screen are built, the last among them, each in its thread form.
    const QList<MessageRow *> shown = rowsOnScreen();
    EXPECT_GT(shown.size(), 2);
    EXPECT_LT(shown.size(), 31);
    ASSERT_TRUE(pane.list().rowWidget(30));
    EXPECT_EQ(pane.list().rowWidget(30)->value().message.id, threadMessage(30).id);
    for (const MessageRow *row : shown)
        EXPECT_TRUE(row->value().inThread);
    saveLightAndDarkScreenshots(pane, QStringLiteral("thread-pane"));
}

TEST_F(ThreadPaneTest, TheScrollBarShowsOnlyWhenThereIsMoreThanFitsAndRowsKeepTheirWidth) {
    open(replies(1, 2));
    EXPECT_EQ(bar().maximum(), 0);
    EXPECT_FALSE(bar().isVisible());
    ASSERT_EQ(rowsOnScreen().size(), 3);
    const int width = rowsOnScreen().first()->width();
    ASSERT_GT(width, 0);
    EXPECT_LT(width, pane.list().viewport()->width());

    model->setThreadMessages(replies(1, 30));
    settle();
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_TRUE(bar().isVisible());
    EXPECT_TRUE(endInView());
    for (const MessageRow *row : rowsOnScreen())
        EXPECT_EQ(row->width(), width);

    model->setThreadMessages(replies(1, 1));
    settle();
    EXPECT_FALSE(bar().isVisible());
    EXPECT_EQ(rowsOnScreen().last()->width(), width);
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
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(pane.list().showsRootApart());

    // Two messages that the model maps to one render id still make two rows.
    model->setMessageRenderIDs({{shown[1].id, QStringLiteral("local-1")}, {shown[2].id, QStringLiteral("local-1")}});
    model->setThreadMessages(replies(1, 2));
    settle();
    ASSERT_EQ(count(), 3);
    ASSERT_EQ(rowsOnScreen().size(), 3);
    EXPECT_EQ(rowsOnScreen()[1]->value().message.id, shown[1].id);
    EXPECT_EQ(rowsOnScreen()[2]->value().message.id, shown[2].id);
    for (const MessageRow *row : rowsOnScreen())
        EXPECT_TRUE(row->isVisible());
}

TEST_F(ThreadPaneTest, TheReplyThatWasFirstStaysAtTheTopWhenEarlierRepliesArrive) {
    openFromServer(replies(30, 30), replies(1, 29));
    ASSERT_EQ(model->threadMessages().size(), 30);
    ASSERT_TRUE(endInView());
    loadEarlierReplies();
    ASSERT_EQ(model->threadMessages().size(), 59);
    const int first = topOf(threadMessage(30).id);
    EXPECT_GT(first, 0);
    EXPECT_EQ(bar().value(), first);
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
    ASSERT_TRUE(pane.list().showsRootApart());
    loadEarlierReplies();
    ASSERT_EQ(model->threadMessages().size(), 30);
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_EQ(bar().value(), topOf(threadMessage(0).id));
    EXPECT_FALSE(pane.atBottom());
}

TEST_F(ThreadPaneTest, ScrolledThroughEveryRowStandsWhereAFullColumnWouldPutIt) {
    // Replies of one line and of many, so that measuring moves rows both ways from their estimate.
    QList<ChatMessage> shown = replies(1, 40);
    for (qsizetype i = 0; i < shown.size(); i += 3)
        shown[i].text = QStringLiteral("A reply long enough to wrap over several lines of the pane. ").repeated(int(i % 5) + 2);
    model->setThreadOlderToken(QStringLiteral("older"));
    open(shown);
    while (bar().value() > 0) {
        bar().triggerAction(QAbstractSlider::SliderPageStepSub);
        settle();
    }
    ASSERT_TRUE(pane.list().rowWidget(0));

    // Every row as a column of all of them would lay it out: the margin and the load button, then
    // each row at the height its content needs at the list's width.
    // The reference row is shown, since the parts of a row never shown take no space.
    MessageRow reference(*model, services, &pane);
    reference.move(0, -2000);
    reference.show();
    const int width = pane.list().rowWidth();
    int top = 6 + pane.loadButton().sizeHint().height();
    for (int i = 0; i < count(); ++i) {
        const TimelineSnapshot::Row &row = pane.list().messages()[i];
        reference.setValue({model.get(), row.message, 1.0, row.replyCount, true});
        settle();
        const QRect rect = pane.list().rectOfMessage(i);
        EXPECT_EQ(rect.y(), top) << i;
        EXPECT_EQ(rect.height(), reference.heightForWidth(width)) << i;
        top += reference.heightForWidth(width);
    }
    EXPECT_EQ(pane.list().documentSize().height(), top + 1 + 6);
    // At the top the load button stands in its slot, centred.
    EXPECT_EQ(pane.loadButton().geometry().top(), 6);
    EXPECT_EQ(pane.loadButton().geometry().left(), (width - pane.loadButton().sizeHint().width()) / 2);
}

TEST_F(ThreadPaneTest, AReaderUpInTheThreadKeepsTheirReplyThroughAResize) {
    open(replies(1, 60));
    for (int i = 0; i < 3; ++i) {
        bar().triggerAction(QAbstractSlider::SliderPageStepSub);
        settle();
    }
    ASSERT_FALSE(pane.atBottom());
    const auto topRow = [this] {
        const NativeTableView::RowRange rows = pane.list().rowsInRect(pane.list().visibleRect());
        return std::pair(rows.first, bar().value() - pane.list().rectOfRow(rows.first).y());
    };
    const auto before = topRow();
    for (const QSize size : {QSize(300, 520), QSize(520, 400), QSize(420, 520)}) {
        pane.resize(size);
        settle();
        EXPECT_EQ(topRow(), before) << size.width() << "x" << size.height();
        EXPECT_FALSE(pane.atBottom());
    }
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
