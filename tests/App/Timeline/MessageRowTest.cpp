#include "App/Timeline/Actions/MessageActionMenuButton.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/PendingAttachmentChip.h"
#include "App/Timeline/Row/ReplyCountButton.h"
#include "App/Timeline/Text/MessageText.h"
#include "App/Widgets/AvatarView.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;
using Delivery = ChatMessage::Delivery;

QLabel *labelShowing(const QWidget &row, const QString &text) {
    for (QLabel *label : row.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

bool shows(const QWidget *widget) { return widget && !widget->isHidden(); }

class MessageRowTest : public TimelineTest {
protected:
    MessageRow &shownRow(const ChatMessage &message, qint64 replyCount = 0, bool inThread = false,
                         double textScale = 1.0) {
        // The pointer stays off the rows unless a test moves it there.
        QCursor::setPos(-1000, -1000);
        auto *row = new MessageRow(*model, services, &host);
        row->setValue({model.get(), message, textScale, replyCount, inThread});
        host.resize(520, 300);
        row->setGeometry(0, 0, 520, row->heightForWidth(520));
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *row;
    }
    void hover(MessageRow &row) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row.mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(&row, &enter);
    }
    void leave(MessageRow &row) {
        QCursor::setPos(-1000, -1000);
        QEvent leaving(QEvent::Leave);
        QApplication::sendEvent(&row, &leaving);
    }

    QWidget host;
};

TEST_F(MessageRowTest, ShowsSenderTimeTextAndMarksAnEditEvenAtTheSameTime) {
    ChatMessage edited = message(QStringLiteral("m1"), QStringLiteral("spaces/A"), QStringLiteral("**hi** <b>x</b>"));
    edited.senderName = QStringLiteral("<i>Bo</i>");
    edited.createdAt = at(5, 14, 7);
    edited.updatedAt = edited.createdAt;
    MessageRow &row = shownRow(edited);
    QLabel *name = labelShowing(row, QStringLiteral("<i>Bo</i>"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows(labelShowing(row, QStringLiteral("2:07 PM"))));
    EXPECT_TRUE(shows(labelShowing(row, QStringLiteral("edited"))));
    EXPECT_EQ(row.findChild<MessageText *>()->messageText(), edited.text);
    EXPECT_FALSE(shows(labelShowing(row, QStringLiteral("Message deleted"))));

    edited.updatedAt.reset();
    row.setValue({model.get(), edited, 1.0, 0, false});
    EXPECT_FALSE(shows(labelShowing(row, QStringLiteral("edited"))));
}

TEST_F(MessageRowTest, ADeletedMessageShowsThePlaceholderButKeepsItsReplies) {
    ChatMessage deleted = ownMessage(QStringLiteral("m1"));
    deleted.isDeleted = true;
    MessageRow &row = shownRow(deleted, 2);
    QLabel *placeholder = labelShowing(row, QStringLiteral("Message deleted"));
    ASSERT_TRUE(shows(placeholder));
    EXPECT_TRUE(placeholder->font().italic());
    EXPECT_FALSE(shows(row.findChild<MessageText *>()));
    EXPECT_TRUE(shows(row.findChild<ReplyCountButton *>()));
    // The placeholder and the count take their height even without wrapping text.
    EXPECT_GE(row.heightForWidth(520), placeholder->sizeHint().height() + row.findChild<ReplyCountButton *>()->sizeHint().height());
    hover(row);
    EXPECT_TRUE(row.isHovered());
    EXPECT_FALSE(shows(&row.hoverToolbar()));
}

TEST_F(MessageRowTest, AnUnsentMessageShowsItsAttachmentsAsNameChipsAndNoToolbar) {
    for (const Delivery delivery : {Delivery::sending, Delivery::failed, Delivery::ambiguous}) {
        ChatMessage unsent = ownMessage(QStringLiteral("m1"));
        unsent.delivery = delivery;
        unsent.attachments = {MessageAttachment{}, MessageAttachment{}};
        unsent.attachments[0].name = QStringLiteral("plan.pdf");
        unsent.attachments[1].name = QStringLiteral("<b>notes</b>.txt");
        MessageRow &row = shownRow(unsent);
        QStringList chips;
        for (const PendingAttachmentChip *chip : row.findChildren<PendingAttachmentChip *>())
            chips.append(chip->name());
        EXPECT_EQ(chips, (QStringList{"plan.pdf", "<b>notes</b>.txt"}));
        hover(row);
        EXPECT_FALSE(shows(&row.hoverToolbar()));
        delete &row;
    }
}

TEST_F(MessageRowTest, TheToolbarFollowsThePointerOverAConfirmedMessage) {
    MessageRow &row = shownRow(message(QStringLiteral("m1")));
    EXPECT_FALSE(shows(&row.hoverToolbar()));
    hover(row);
    ASSERT_TRUE(shows(&row.hoverToolbar()));
    EXPECT_EQ(row.hoverToolbar().geometry().top(), 0);
    EXPECT_EQ(row.hoverToolbar().geometry().right(), row.width() - 1 - MessageHoverToolbar::kTrailingInset);
    row.hoverToolbar().replyButton().click();
    EXPECT_EQ(openedThreads, QStringList{QStringLiteral("m1")});
    leave(row);
    EXPECT_FALSE(row.isHovered());
    EXPECT_FALSE(shows(&row.hoverToolbar()));
}

TEST_F(MessageRowTest, TheReactionPickerKeepsTheToolbarAfterThePointerLeaves) {
    services.accessories.reactionPicker = [](const ChatMessage &, std::function<void(QString)> choose,
                                             std::function<void()>, QWidget *parent) {
        auto *emoji = new QToolButton(parent);
        emoji->setObjectName(QStringLiteral("emoji"));
        QObject::connect(emoji, &QToolButton::clicked, emoji, [choose] { choose(QStringLiteral("🎉")); });
        return emoji;
    };
    MessageRow &row = shownRow(message(QStringLiteral("m1")));
    hover(row);
    ASSERT_TRUE(row.hoverToolbar().reactionButton());
    row.hoverToolbar().reactionButton()->click();
    EXPECT_TRUE(row.isReactionPickerShown());
    leave(row);
    EXPECT_TRUE(shows(&row.hoverToolbar()));
    auto *emoji = qobject_cast<QWidget *>(QApplication::activePopupWidget())->findChild<QToolButton *>(QStringLiteral("emoji"));
    ASSERT_TRUE(emoji);
    emoji->click();
    EXPECT_FALSE(row.isReactionPickerShown());
    EXPECT_FALSE(shows(&row.hoverToolbar()));
    EXPECT_EQ(toggledReactions, QStringList{QStringLiteral("🎉 m1")});
}

TEST_F(MessageRowTest, CountsRepliesOnlyInTheTimeline) {
    EXPECT_EQ(ReplyCountButton::countText(1), QStringLiteral("1 reply"));
    EXPECT_EQ(ReplyCountButton::countText(2), QStringLiteral("2 replies"));
    MessageRow &row = shownRow(message(QStringLiteral("m1")), 1);
    auto *count = row.findChild<ReplyCountButton *>();
    EXPECT_TRUE(shows(count));
    EXPECT_EQ(count->text(), QStringLiteral("1 reply"));
    count->click();
    EXPECT_EQ(openedThreads, QStringList{QStringLiteral("m1")});
    row.setValue({model.get(), message(QStringLiteral("m1")), 1.0, 0, false});
    EXPECT_FALSE(shows(count));
    row.setValue({model.get(), message(QStringLiteral("m1")), 1.0, 5, true});
    EXPECT_FALSE(shows(count));
}

TEST_F(MessageRowTest, TextScaleSizesTheTextButCapsTheAvatar) {
    MessageRow &row = shownRow(message(QStringLiteral("m1")), 3, false, 2.0);
    EXPECT_EQ(labelShowing(row, QStringLiteral("Bo"))->font().pixelSize(), 26);
    EXPECT_EQ(row.findChild<MessageText *>()->font().pixelSize(), 26);
    EXPECT_EQ(row.findChild<ReplyCountButton *>()->font().pixelSize(), 24);
    const QDateTime created = message(QStringLiteral("m1")).createdAt.toDateTime().toLocalTime();
    EXPECT_EQ(labelShowing(row, QLocale().toString(created.time(), QLocale::ShortFormat))->font().pixelSize(), 20);
    EXPECT_DOUBLE_EQ(row.findChild<AvatarView *>()->avatar().size, 28 * 1.3);
}

TEST_F(MessageRowTest, EqualityIgnoresThePointerAndPicker) {
    const MessageRow::Value value{model.get(), message(QStringLiteral("m1")), 1.0, 2, false};
    MessageRow::Value other = value;
    EXPECT_EQ(value, other);
    other.replyCount = 3;
    EXPECT_NE(value, other);
    other = value;
    other.message.reactions.append(MessageReaction{});
    EXPECT_NE(value, other);
    other = value;
    other.textScale = 1.1;
    EXPECT_NE(value, other);
}

TEST_F(MessageRowTest, OnlyARowOutsideTheTableHasTheMessageMenu) {
    MessageRow &inTable = shownRow(ownMessage(QStringLiteral("m1")));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(20, 20), inTable.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&inTable, &request);
    EXPECT_FALSE(request.isAccepted());
    EXPECT_FALSE(QApplication::activePopupWidget());

    MessageRow &inThread = shownRow(ownMessage(QStringLiteral("m2")), 0, true);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(20, 20), inThread.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&inThread, &again);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 8);
    menu->close();
}

TEST_F(MessageRowTest, NoticeOffersGoogleChatForContentItCannotShow) {
    ChatMessage unsupported = message(QStringLiteral("m1"));
    unsupported.hasUnsupportedContent = true;
    MessageRow &row = shownRow(unsupported);
    EXPECT_TRUE(shows(labelShowing(row, QStringLiteral("This message has content best viewed in Google Chat."))));
    for (QPushButton *button : row.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Open"))
            button->click();
    }
    EXPECT_EQ(urlOpener.openedUrls().size(), 1);
}

} // namespace
} // namespace orvane
