/*
 * Checks how a message row measures, lays out and fills itself for different messages, and how it
 * answers pointer, click and context-menu events. Most tests build a ChatMessage, hand it to
 * shownRow, then look up the row's child widgets by type or by text and read their state. Rows
 * share one host window and all sit at its origin, so loops delete each row before making the
 * next. Clicks are judged by what they leave in records such as openedThreads, toggledReactions
 * and urlOpener. Layout is judged by comparison, against an ordinary Qt layout or a freshly built
 * row, rather than by fixed pixel values.
 */
#include "App/Timeline/Actions/MessageActionMenuButton.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/PendingAttachmentChip.h"
#include "App/Timeline/Row/ReplyCountButton.h"
#include "App/Timeline/Text/MessageText.h"
#include "App/Widgets/AvatarView.h"

#include "App/Timeline/TimelineTestSupport.h"
#include "support/AsyncTestHelpers.h"

#include <QApplication>
#include <QBoxLayout>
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

// Searches all descendants and returns the first label whose text matches exactly, hidden or not.
// A result therefore proves only that the label exists; wrap it in shows() to check that the user
// would see it.
QLabel *labelShowing(const QWidget &row, const QString &text) {
    for (QLabel *label : row.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Null counts as not shown, so EXPECT_FALSE(shows(...)) passes both when a label is absent and
// when it is hidden. isHidden() rather than isVisible() keeps the answer about the widget itself,
// whatever the state of its parents.
bool shows(const QWidget *widget) { return widget && !widget->isHidden(); }

// The same boxes over the same widgets, each widget in an ordinary layout item: what Qt answers
// for a row whose items ask every widget for its size hints.
QBoxLayout *ordinaryCopy(const QBoxLayout &layout) {
    // The copy is never installed on a widget and the caller owns it. Its items refer to the row's
    // widgets without owning or reparenting them, so deleting the copy leaves the row and its real
    // layout as they were.
    auto *copy = new QBoxLayout(layout.direction());
    // Without a parent widget the copy has no style to take default margins and spacing from, so
    // the values in effect on the source are set explicitly at every level.
    copy->setContentsMargins(layout.contentsMargins());
    copy->setSpacing(layout.spacing());
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (const auto *inner = qobject_cast<const QBoxLayout *>(item->layout())) {
            copy->addLayout(ordinaryCopy(*inner), layout.stretch(i));
            continue;
        }
        QLayoutItem *ordinary = nullptr;
        if (item->widget()) {
            ordinary = new QWidgetItem(item->widget());
        } else {
            // What is neither a box layout nor a widget is taken to be a spacer and dereferenced
            // as one. A row that nests another kind of layout, such as a grid, needs a branch of
            // its own above.
            const QSpacerItem &spacer = *item->spacerItem();
            ordinary = new QSpacerItem(spacer.sizeHint().width(), spacer.sizeHint().height(),
                                       spacer.sizePolicy().horizontalPolicy(), spacer.sizePolicy().verticalPolicy());
        }
        ordinary->setAlignment(item->alignment());
        copy->addItem(ordinary);
        // addItem() takes no stretch, so it is set afterwards. Items are appended in source order,
        // which makes index i name the same item in both layouts.
        copy->setStretch(i, layout.stretch(i));
    }
    return copy;
}

// Where each child widget stands, by class, in a form a failure prints readably.
std::string childGeometries(const QWidget &widget) {
    QStringList geometries;
    // Hidden children are listed too, with whatever geometry they last had, and the order is that
    // of the child list. Two strings match only if both widgets hold the same classes in the same
    // order at the same places.
    for (const QWidget *child : widget.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect place = child->geometry();
        geometries.append(QStringLiteral("%1 %2,%3 %4x%5")
                              .arg(QString::fromLatin1(child->metaObject()->className()))
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height()));
    }
    return geometries.join(QStringLiteral("; ")).toStdString();
}

class MessageRowTest : public TimelineTest {
protected:
    // Builds a row under host, gives it its value and sizes it to 520 pixels wide. The value must
    // come before heightForWidth(), since the height depends on the message. Once host is visible,
    // showing it again does not show rows added later, so a test that needs a later row visible
    // calls show() on it. The row belongs to host unless the test deletes it.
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
    // Delivers the enter event straight to the row while the real cursor stays away. sendEvent()
    // is synchronous, so the effect can be checked on the next line.
    void hover(MessageRow &row) {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row.mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(&row, &enter);
    }
    void leave(MessageRow &row) {
        // The cursor is moved off before the event goes out, so code that asks QCursor instead of
        // the event also finds the pointer outside the row.
        QCursor::setPos(-1000, -1000);
        QEvent leaving(QEvent::Leave);
        QApplication::sendEvent(&row, &leaving);
    }

    // A member of the derived fixture, so it is destroyed, along with any rows still parented to
    // it, before the members inherited from TimelineTest.
    QWidget host;
};

// Uses Qt's own layout arithmetic as the reference: for each message the row's hints, its height
// at several widths and its child positions must equal those of ordinaryCopy over the same
// widgets.
TEST_F(MessageRowTest, SizesAndPlacesItsPartsAsOrdinaryLayoutItemsWould) {
    // Set before any row is built, so that the reactions case has a real widget to measure and
    // place.
    services.accessories.reactionPill = [](const ChatMessage &, const MessageReaction &reaction, double, QWidget *,
                                           QWidget *parent) {
        auto *pill = new QToolButton(parent);
        pill->setText(reaction.emoji + QStringLiteral(" 2"));
        return pill;
    };
    struct Case {
        const char *name;
        QString text;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(ChatMessage &);
        qint64 replyCount = 0;
        double textScale = 1.0;
    };
    const auto unchanged = [](ChatMessage &) {};
    const QList<Case> cases = {
        {"short", QStringLiteral("hi"), unchanged},
        {"wrapping", QStringLiteral("A paragraph long enough to wrap at most widths, ").repeated(6), unchanged},
        {"formatted", QStringLiteral("**Bold** and `code`\n\nsee https://example.com/a/long/path and _more_"), unchanged},
        {"one long word", QString(160, u'w'), unchanged},
        {"empty", QString(), unchanged},
        {"right to left", QStringLiteral("שלום עולם, זהו טקסט ארוך מעט"), unchanged},
        {"deleted with replies", QStringLiteral("gone"), [](ChatMessage &m) { m.isDeleted = true; }, 2},
        {"edited, replies, scaled", QStringLiteral("scaled text that wraps ").repeated(5),
         [](ChatMessage &m) { m.updatedAt = m.createdAt; }, 3, 1.6},
        {"unsent with attachments", QStringLiteral("sending"),
         [](ChatMessage &m) {
             m.isOwn = true;
             m.delivery = Delivery::failed;
             m.attachments = {MessageAttachment{}};
             m.attachments[0].name = QStringLiteral("plan.pdf");
         }},
        {"notice", QStringLiteral("partly shown"), [](ChatMessage &m) { m.hasUnsupportedContent = true; }},
        {"reactions", QStringLiteral("liked"),
         [](ChatMessage &m) { m.reactions = {MessageReaction{QStringLiteral("🎉"), 2, {}}}; }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ChatMessage shown = message(QStringLiteral("m1"), QStringLiteral("spaces/A"), each.text);
        each.change(shown);
        MessageRow &row = shownRow(shown, each.replyCount, false, each.textScale);
        // Shown, so that a new geometry lays it out at once.
        row.show();
        // Made after the row has its value, because the copy reflects the boxes and items as they
        // are at this moment and does not follow later changes.
        std::unique_ptr<QBoxLayout> ordinary(ordinaryCopy(*qobject_cast<QBoxLayout *>(row.layout())));
        EXPECT_EQ(row.sizeHint(), ordinary->totalSizeHint());
        EXPECT_EQ(row.minimumSizeHint(), ordinary->totalMinimumSize());
        // The widths run from far below to well above the 520 that shownRow uses, so the same text
        // is measured both heavily squeezed and with room to spare.
        for (const int width : {1, 40, 200, 520, 1100}) {
            SCOPED_TRACE(width);
            // A layout in which nothing trades width for height has no height-for-width answer, so
            // its size hint gives the height instead.
            const int ordinaryHeight = ordinary->hasHeightForWidth() ? ordinary->totalHeightForWidth(width)
                                                                     : ordinary->totalSizeHint().height();
            // An assertion, because comparing positions below makes sense only when both layouts
            // are given the same height.
            ASSERT_EQ(row.heightForWidth(width), ordinaryHeight);
            row.setGeometry(0, 0, width, ordinaryHeight);
            // Must be read before the next line: the copy lays out the very same widgets, so its
            // setGeometry() overwrites the positions the row chose. The second childGeometries()
            // call then reads the copy's placement.
            const std::string placed = childGeometries(row);
            ordinary->setGeometry(row.contentsRect());
            EXPECT_EQ(placed, childGeometries(row));
        }
        delete &row;
    }
}

TEST_F(MessageRowTest, ARowGivenAnotherMessageMeasuresAndPlacesItAsAFreshRowWould) {
    const ChatMessage one = message(QStringLiteral("m1"), QStringLiteral("spaces/A"), QStringLiteral("short"));
    const ChatMessage three = message(QStringLiteral("m2"), QStringLiteral("spaces/B"),
                                      QStringLiteral("first line\nsecond line\nthird line"));
    // Each way round: a reused row hidden between its two messages, as a table's cell is.
    for (const auto &[before, after] : {std::pair(one, three), std::pair(three, one)}) {
        MessageRow &reused = shownRow(before);
        // Measuring the first message matters beyond the check itself: any size the row remembers
        // from it would show up as a wrong height once the value changes.
        ASSERT_GT(reused.heightForWidth(520), 0);
        reused.hide();
        reused.setValue({model.get(), after, 1.0, 0, false});
        // Measured while the row is still hidden, then compared with a visible fresh row, so a
        // height that depended on visibility would fail.
        const int height = reused.heightForWidth(520);
        reused.setGeometry(0, 0, 520, height);
        reused.show();
        // Lets posted layout requests run, so positions are compared after both rows have settled.
        QCoreApplication::processEvents();

        MessageRow &fresh = shownRow(after);
        fresh.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(height, fresh.heightForWidth(520));
        EXPECT_EQ(childGeometries(reused), childGeometries(fresh));
        delete &reused;
        delete &fresh;
    }
}

TEST_F(MessageRowTest, ShowsSenderTimeTextAndMarksAnEditEvenAtTheSameTime) {
    ChatMessage edited = message(QStringLiteral("m1"), QStringLiteral("spaces/A"), QStringLiteral("**hi** <b>x</b>"));
    edited.senderName = QStringLiteral("<i>Bo</i>");
    edited.createdAt = at(5, 14, 7);
    // The mark depends on updatedAt being set, not on its differing from createdAt: with both at
    // 14:07 "edited" still shows, and it goes away once updatedAt is reset below.
    edited.updatedAt = edited.createdAt;
    MessageRow &row = shownRow(edited);
    QLabel *name = labelShowing(row, QStringLiteral("<i>Bo</i>"));
    ASSERT_TRUE(name);
    // Finding the label is not enough, as text() returns the raw string even when a label renders
    // it as markup. Plain format is what makes the tags appear as typed.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows(labelShowing(row, QStringLiteral("2:07 PM"))));
    EXPECT_TRUE(shows(labelShowing(row, QStringLiteral("edited"))));
    EXPECT_EQ(row.findChild<MessageText *>()->messageText(), edited.text);
    EXPECT_FALSE(shows(labelShowing(row, QStringLiteral("Message deleted"))));

    edited.updatedAt.reset();
    row.setValue({model.get(), edited, 1.0, 0, false});
    EXPECT_FALSE(shows(labelShowing(row, QStringLiteral("edited"))));
}

// The short time format of some locales carries seconds (C reads "18:33:14"); a row never does.
TEST_F(MessageRowTest, ShowsHoursAndMinutesInTheUsersLocaleAndNeverSeconds) {
    struct Case {
        QLocale locale;
        const char *time;
        const char *label;
    };
    const Case cases[] = {
        {QLocale::c(), "18:33", "Monday, 5 January 2026 18:33"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "6:33 PM", "Monday, January 5, 2026 6:33 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "18:33", "Monday, 5 January 2026 18:33"},
        {QLocale(QLocale::German, QLocale::Germany), "18:33", "Montag, 5. Januar 2026 18:33"},
    };
    ChatMessage evening = message(QStringLiteral("m1"));
    // The 14 seconds are there to be caught: a label reading "18:33:14" would not match "18:33" in
    // the exact lookup, and the test would fail.
    evening.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 5), QTime(18, 33, 14), Qt::UTC));
    // Captures the default locale on construction and puts it back on destruction, so a failed
    // ASSERT that returns early cannot leave a changed locale for later tests.
    const struct KeptLocale {
        QLocale before;
        ~KeptLocale() { QLocale::setDefault(before); }
    } kept;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        MessageRow &row = shownRow(evening);
        QLabel *time = labelShowing(row, QString::fromUtf8(c.time));
        ASSERT_TRUE(shows(time));
        EXPECT_EQ(time->accessibleName(), QString::fromUtf8(c.label));
        delete &row;
    }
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
    // Hover is still recorded for a deleted message; only the toolbar is withheld. The two are
    // checked separately for that reason.
    hover(row);
    EXPECT_TRUE(row.isHovered());
    EXPECT_FALSE(shows(&row.hoverToolbar()));
}

TEST_F(MessageRowTest, AnUnsentMessageShowsItsAttachmentsAsNameChipsAndNoToolbar) {
    // Each of these deliveries must hide the toolbar even under the pointer. The chip names are
    // compared in attachment order and with their markup characters intact.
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
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: in a row 520 wide
    // the rightmost column is 519, and the inset is counted back from there.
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
        // The callback is captured by copy, because the click comes long after this factory has
        // returned.
        QObject::connect(emoji, &QToolButton::clicked, emoji, [choose] { choose(QStringLiteral("🎉")); });
        return emoji;
    };
    MessageRow &row = shownRow(message(QStringLiteral("m1")));
    hover(row);
    ASSERT_TRUE(row.hoverToolbar().reactionButton());
    row.hoverToolbar().reactionButton()->click();
    EXPECT_TRUE(row.isReactionPickerShown());
    // The pointer leaves while the picker is open, and the toolbar has to stay. Choosing an emoji
    // then closes the picker, and with the pointer already gone the toolbar goes with it.
    leave(row);
    EXPECT_TRUE(shows(&row.hoverToolbar()));
    auto *emoji = qobject_cast<QWidget *>(QApplication::activePopupWidget())->findChild<QToolButton *>(QStringLiteral("emoji"));
    ASSERT_TRUE(emoji);
    emoji->click();
    EXPECT_FALSE(row.isReactionPickerShown());
    EXPECT_FALSE(shows(&row.hoverToolbar()));
    EXPECT_EQ(toggledReactions, QStringList{QStringLiteral("🎉 m1")});
}

// The toolbar sits in the header's line, whatever the width: a narrow pane (the thread pane open
// beside the conversation) wraps the text up to the row's trailing edge, right under it.
TEST_F(MessageRowTest, TheToolbarNeverCoversTheTextAtAnyWidth) {
    ChatMessage wordy = message(QStringLiteral("m1"), QStringLiteral("spaces/A"),
                                QStringLiteral("Love this direction. Especially the way conversations have a little more "
                                               "room to breathe. Could we give the thread view the same treatment?"));
    for (const double scale : {1.0, 1.25, 2.0}) {
        for (const int width : {220, 300, 380, 460, 640, 900}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " width " << width);
            MessageRow &row = shownRow(wordy, 0, false, scale);
            // shownRow has just set the host to 520 by 300, so both host and row are resized for
            // the width under test; at 900 the row would otherwise stick out of its window.
            host.resize(width, 600);
            row.setGeometry(0, 0, width, row.heightForWidth(width));
            // Pending layout work runs first, so that the text and toolbar positions compared
            // below belong to the new width.
            runPendingEvents();
            hover(row);
            const MessageHoverToolbar &toolbar = row.hoverToolbar();
            ASSERT_TRUE(shows(&toolbar));
            const QRect text = row.findChild<MessageText *>()->geometry();
            EXPECT_FALSE(toolbar.geometry().intersects(text))
                << "toolbar " << toolbar.geometry().bottom() << " text " << text.top();
            EXPECT_EQ(toolbar.geometry().top(), 0);
            EXPECT_EQ(toolbar.geometry().right(), width - 1 - MessageHoverToolbar::kTrailingInset);
            for (const QToolButton *button : toolbar.findChildren<QToolButton *>())
                EXPECT_TRUE(toolbar.rect().contains(button->geometry())) << "its buttons fit in it whole";
            delete &row;
        }
    }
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
    // The count button found earlier is checked again after each new value, so the row has to keep
    // the same button and hide it rather than replace it. Zero replies hide it, and so does being
    // in a thread, even with five.
    row.setValue({model.get(), message(QStringLiteral("m1")), 1.0, 0, false});
    EXPECT_FALSE(shows(count));
    row.setValue({model.get(), message(QStringLiteral("m1")), 1.0, 5, true});
    EXPECT_FALSE(shows(count));
}

TEST_F(MessageRowTest, TextScaleSizesTheTextButCapsTheAvatar) {
    MessageRow &row = shownRow(message(QStringLiteral("m1")), 3, false, 2.0);
    // At scale 2.0 the expected 26, 24 and 20 pixels are twice 13, 12 and 10. The avatar stops at
    // 1.3 times 28, which is 36.4, where full scaling would give 56.
    EXPECT_EQ(labelShowing(row, QStringLiteral("Bo"))->font().pixelSize(), 26);
    EXPECT_EQ(row.findChild<MessageText *>()->font().pixelSize(), 26);
    EXPECT_EQ(row.findChild<ReplyCountButton *>()->font().pixelSize(), 24);
    // The time label can only be found by its text, so the test formats the same moment in local
    // time with the default locale.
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
    // Starting again from value means each comparison differs in one field only, so an equality
    // that skipped that field would be caught.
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
    // Left unaccepted, the request can travel on to the row's parents, which is how a surrounding
    // table gets to handle it.
    EXPECT_FALSE(request.isAccepted());
    EXPECT_FALSE(QApplication::activePopupWidget());

    MessageRow &inThread = shownRow(ownMessage(QStringLiteral("m2")), 0, true);
    QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(20, 20), inThread.mapToGlobal(QPoint(20, 20)));
    // Returns with the menu still open, so the row has to pop it up without blocking; a nested
    // exec() would hold the test here.
    QApplication::sendEvent(&inThread, &again);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 8);
    // Closed explicitly, so that it does not remain the application's active popup.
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
    // Exactly one address proves both that an "Open" button was found and that clicking it opened
    // a single page; the loop alone would pass silently with no button.
    EXPECT_EQ(urlOpener.openedUrls().size(), 1);
}

} // namespace
} // namespace orvane
