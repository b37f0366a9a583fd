/*
 * Checks the button that opens a message's action panel: its accessible name, the ways the panel
 * opens and closes, and how it keeps in step with the reaction picker ID in the model. A click,
 * the down arrow or the accessibility action opens the list, with the picker above it where the
 * message allows one. When the model names this message's ID, the panel opens with the picker
 * alone. Closing the panel clears that ID, but only while it still names this button's message.
 */
#include "App/Timeline/Actions/MessageActionMenuButton.h"
#include "App/Timeline/Actions/MessageActionPanel.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

QStringList entryTitles(const MessageActionPanel &panel) {
    QStringList titles;
    for (const QToolButton *entry : panel.findChildren<QToolButton *>())
        titles.append(entry->text());
    return titles;
}

class MessageActionMenuButtonTest : public TimelineTest {
protected:
    MessageActionMenuButtonTest() {
        // A stand-in picker: one emoji button and a close button.
        services.accessories.reactionPicker = [](const ChatMessage &, std::function<void(QString)> choose,
                                                 std::function<void()> close, QWidget *parent) {
            // The picker belongs to the parent it is given, so it is deleted together with it.
            auto *picker = new QWidget(parent);
            picker->setObjectName(QStringLiteral("picker"));
            auto *emoji = new QPushButton(QStringLiteral("👍"), picker);
            emoji->setObjectName(QStringLiteral("emoji"));
            // With the picker as context the connection ends when the picker is destroyed, and the
            // lambda holds its own copy of the callback.
            QObject::connect(emoji, &QPushButton::clicked, picker, [choose] { choose(QStringLiteral("👍")); });
            auto *closeButton = new QPushButton(QStringLiteral("close"), picker);
            closeButton->setObjectName(QStringLiteral("close"));
            // Without a layout both buttons would lie at the same spot; for the same reason the
            // minimum size below has to be set by hand.
            closeButton->move(0, 40);
            QObject::connect(closeButton, &QPushButton::clicked, picker, close);
            picker->setMinimumSize(100, 80);
            return picker;
        };
    }

    // Gives back a button already holding its message, on a host that is on screen. The host owns
    // the button, so the reference stays good for the whole test.
    MessageActionMenuButton &shownButton(const ChatMessage &message) {
        auto *button = new MessageActionMenuButton(*model, services, &host);
        button->setMessage(message);
        host.resize(200, 100);
        host.show();
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *button;
    }

    // Declared in the derived class, so the host and the button in it are destroyed before the
    // members of the base class.
    QWidget host;
};

TEST_F(MessageActionMenuButtonTest, NamesTheMessageByItsFirstSixtyCharacters) {
    MessageActionMenuButton button(*model, services);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Message actions"));
    // An empty text leaves the prefix with its trailing space, not the plain tooltip wording.
    button.setMessage(message(QStringLiteral("m1"), QStringLiteral("spaces/A"), QString()));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Actions for message: "));

    const QString hundred = QString(50, u'a') + QString(50, u'b');
    button.setMessage(message(QStringLiteral("m1"), QStringLiteral("spaces/A"), hundred));
    // The cut at sixty keeps the fifty a's and ten of the b's.
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Actions for message: ") + hundred.left(60));

    // A flag is one character of two code points pairs: sixty flags stay whole.
    QString flags;
    for (int i = 0; i < 70; ++i)
        flags += QStringLiteral("🇫🇷");
    button.setMessage(message(QStringLiteral("m1"), QStringLiteral("spaces/A"), flags));
    // Each flag takes two code points outside the basic plane, so four UTF-16 units, and left()
    // counts units: sixty flags are 240 of them. A cut at sixty units would keep only fifteen
    // flags.
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Actions for message: ") + flags.left(60 * 4));
}

TEST_F(MessageActionMenuButtonTest, AssistiveTechnologyCanShowTheMenuByItsNamedAction) {
    MessageActionMenuButton &button = shownButton(ownMessage(QStringLiteral("m1")));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), button.accessibleName());
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    // Qt's own name for the action is used, as that is what assistive technology looks for; the
    // localized name is only for display.
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    EXPECT_EQ(actions->localizedActionName(QAccessibleActionInterface::showMenuAction()), QStringLiteral("Show menu"));
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(button.isExpanded());
    EXPECT_TRUE(button.panel());
}

TEST_F(MessageActionMenuButtonTest, DownArrowOpensTheListUnderThePickerAndEscapeClosesIt) {
    MessageActionMenuButton &button = shownButton(ownMessage(QStringLiteral("m1")));
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Down);
    ASSERT_TRUE(button.panel());
    EXPECT_TRUE(button.isExpanded());
    EXPECT_TRUE(button.panel()->findChild<QWidget *>(QStringLiteral("picker")));
    EXPECT_EQ(entryTitles(*button.panel()),
              (QStringList{"Reply in thread", "Copy message", "Edit message…", "Delete message…", "Open in Google Chat"}));
    EXPECT_EQ(button.panel()->width(), MessageActionPanel::kWidth);

    QTest::keyClick(button.panel(), Qt::Key_Escape);
    // panel() must be empty as soon as the key event has been handled, even if the widget itself
    // is deleted later.
    EXPECT_FALSE(button.panel());
    EXPECT_FALSE(button.isExpanded());
}

TEST_F(MessageActionMenuButtonTest, AnUnsentMessageOffersTheListWithoutPickerOrOwnerActions) {
    ChatMessage sending = ownMessage(QStringLiteral("m1"));
    // The message is still the user's own, so it is the delivery state alone that takes away the
    // picker, edit and delete.
    sending.delivery = ChatMessage::Delivery::sending;
    MessageActionMenuButton &button = shownButton(sending);
    button.click();
    ASSERT_TRUE(button.panel());
    EXPECT_FALSE(button.panel()->findChild<QWidget *>(QStringLiteral("picker")));
    EXPECT_EQ(entryTitles(*button.panel()), (QStringList{"Reply in thread", "Copy message", "Open in Google Chat"}));
}

TEST_F(MessageActionMenuButtonTest, AnEntryClosesThePanelAndThenActs) {
    const ChatMessage own = ownMessage(QStringLiteral("m1"));
    MessageActionMenuButton &button = shownButton(own);
    button.click();
    ASSERT_TRUE(button.panel());
    for (QToolButton *entry : button.panel()->findChildren<QToolButton *>()) {
        if (entry->text() == QStringLiteral("Delete message…"))
            entry->click();
    }
    EXPECT_FALSE(button.panel());
    // The entry only names the message as the candidate for deletion in the model.
    EXPECT_EQ(model->deleteCandidate(), own);
}

TEST_F(MessageActionMenuButtonTest, TheModelsPickerRequestShowsThePickerAloneAndAnEmojiTogglesIt) {
    const ChatMessage shown = message(QStringLiteral("m1"));
    MessageActionMenuButton &button = shownButton(shown);
    // Nothing touches the button here: it watches the model and opens its panel when the ID is
    // that of its own message.
    model->setReactionPickerMessageID(shown.id);
    ASSERT_TRUE(button.panel());
    EXPECT_TRUE(entryTitles(*button.panel()).isEmpty());
    // One click has three effects to check: the panel closes, the model's ID is cleared and the
    // reaction is toggled for this message.
    button.panel()->findChild<QPushButton *>(QStringLiteral("emoji"))->click();
    EXPECT_FALSE(button.panel());
    EXPECT_EQ(model->reactionPickerMessageID(), std::nullopt);
    EXPECT_EQ(toggledReactions, QStringList{QStringLiteral("👍 m1")});
}

TEST_F(MessageActionMenuButtonTest, ANewSelectionClosesThePickerButClosingOneLeavesAnothersPicker) {
    const ChatMessage shown = message(QStringLiteral("m1"));
    MessageActionMenuButton &button = shownButton(shown);
    model->setReactionPickerMessageID(shown.id);
    ASSERT_TRUE(button.panel());
    // The ID has to be cleared along with the panel, or the model would go on asking for a picker
    // that is no longer shown.
    model->setSelectedID(QStringLiteral("spaces/B"));
    EXPECT_FALSE(button.panel());
    EXPECT_EQ(model->reactionPickerMessageID(), std::nullopt);

    // Another message's picker is open: this button's own panel closing leaves it.
    button.click();
    ASSERT_TRUE(button.panel());
    model->setReactionPickerMessageID(QStringLiteral("m2"));
    // The model's ID is now m2 while this button holds m1, so clearing it without comparing would
    // shut the other message's picker.
    button.dismiss();
    EXPECT_FALSE(button.panel());
    EXPECT_EQ(model->reactionPickerMessageID(), QStringLiteral("m2"));
}

TEST_F(MessageActionMenuButtonTest, AClickOutsideDismisses) {
    const ChatMessage shown = message(QStringLiteral("m1"));
    MessageActionMenuButton &button = shownButton(shown);
    model->setReactionPickerMessageID(shown.id);
    ASSERT_TRUE(button.panel());
    // Closes the panel directly in place of a real click outside. The button has to notice a close
    // it did not start and still clear the model's ID.
    button.panel()->close();
    EXPECT_FALSE(button.panel());
    EXPECT_EQ(model->reactionPickerMessageID(), std::nullopt);
}

} // namespace
} // namespace orvane
