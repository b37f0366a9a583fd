/*
 * Checks the menu built for one message: which entries it has for each mix of ownership, deletion
 * and delivery, how delete is drawn, and what each entry does. A menu is made for a given message
 * and its entries go on acting on that one. Their effects are read where they land: in the model's
 * edit and delete candidates and picker ID, on the clipboard, and in the records of opened threads
 * and addresses.
 */
#include "App/Theme/SystemColors.h"
#include "App/Timeline/Actions/MessageActionMenu.h"

#include "App/Timeline/TimelineTestSupport.h"
#include "support/PixelProbes.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace timelinetest;
using Delivery = ChatMessage::Delivery;

// Titles in order, "-" for a separator.
QStringList titles(const QMenu &menu) {
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Gives the first entry with this title, or null if there is none; the tests use the result
// without a check, so the title must be in the menu. Titles are read as UTF-8 because some end in
// an ellipsis character.
QAction *item(const QMenu &menu, const char *title) {
    for (QAction *action : menu.actions()) {
        if (action->text() == QString::fromUtf8(title))
            return action;
    }
    return nullptr;
}

class MessageActionMenuTest : public TimelineTest {
protected:
    std::unique_ptr<QMenu> menuFor(const ChatMessage &message) {
        // makeMenu returns a plain pointer that the caller has to delete, so it is wrapped at
        // once.
        return std::unique_ptr<QMenu>(MessageActionMenu::makeMenu(message, *model, services));
    }
};

TEST_F(MessageActionMenuTest, OffersTheOwnerActionsOnlyOnTheUsersConfirmedLiveMessages) {
    const QStringList everyone{"Reply in thread", "Copy message", "Add reaction…", "-", "Open in Google Chat"};
    const QStringList owner{"Reply in thread", "Copy message",    "Add reaction…", "-",
                            "Edit message…",   "Delete message…", "-",             "Open in Google Chat"};
    // No picker can show for an unsent or deleted message, so those offer no reaction either.
    const QStringList withoutReaction{"Reply in thread", "Copy message", "-", "Open in Google Chat"};
    struct Case {
        const char *name;
        bool isOwn;
        bool isDeleted;
        Delivery delivery;
        QStringList expected;
    };
    // A reaction needs a confirmed message that is not deleted; edit and delete need the same and
    // ownership too. The user's own failed message fails on delivery, so it loses all three, and
    // the separator of the owner group goes with them, leaving no two separators in a row.
    const Case cases[] = {
        {"someone else's", false, false, Delivery::confirmed, everyone},
        {"own", true, false, Delivery::confirmed, owner},
        {"own, sending", true, false, Delivery::sending, withoutReaction},
        {"own, failed", true, false, Delivery::failed, withoutReaction},
        {"own, ambiguous", true, false, Delivery::ambiguous, withoutReaction},
        {"own, deleted", true, true, Delivery::confirmed, withoutReaction},
        {"someone else's, deleted", false, true, Delivery::confirmed, withoutReaction},
    };
    for (const Case &c : cases) {
        ChatMessage shown = message(QStringLiteral("m1"));
        shown.isOwn = c.isOwn;
        shown.isDeleted = c.isDeleted;
        shown.delivery = c.delivery;
        const auto menu = menuFor(shown);
        EXPECT_EQ(titles(*menu), c.expected) << c.name;
        // An entry that does not apply is left out rather than greyed, so whatever is in the menu
        // must be enabled.
        for (const QAction *action : menu->actions())
            EXPECT_TRUE(action->isEnabled()) << c.name << " " << action->text().toStdString();
    }
}

TEST_F(MessageActionMenuTest, DrawsDeleteInRed) {
    const auto menu = menuFor(ownMessage(QStringLiteral("m1")));
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    const QImage image = menu->grab().toImage();
    // Resolved for the menu, so the shade looked for is the one of the menu's own light or dark
    // appearance.
    const QColor red = systemRed().resolved(menu.get());
    EXPECT_GT(pixelsTinted(image.copy(menu->actionGeometry(item(*menu, MessageActionMenu::kDeleteMessage))), red), 5);
    // Edit serves as the control: without it, a menu drawn in red throughout would pass as well.
    EXPECT_EQ(pixelsTinted(image.copy(menu->actionGeometry(item(*menu, MessageActionMenu::kEditMessage))), red), 0);
    menu->close();
}

TEST_F(MessageActionMenuTest, EachEntryActsOnTheMessageItWasBuiltFor) {
    model->setAccount(account());
    // The text holds a mention and bold marks, so copying the raw text can be told from copying it
    // as displayed.
    const ChatMessage own = ownMessage(QStringLiteral("spaces/A/messages/m1"), QStringLiteral("Hi <users/7> **there**"));
    auto menu = menuFor(own);

    item(*menu, MessageActionMenu::kReplyInThread)->trigger();
    EXPECT_EQ(openedThreads, QStringList{own.id});

    // Empties the clipboard first, so text left from earlier cannot satisfy the next check. The
    // clipboard takes ownership of the object.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    item(*menu, MessageActionMenu::kCopyMessage)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), own.text);
    // Plain text must be the only format offered, with no rich version beside it.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});

    item(*menu, MessageActionMenu::kEditMessage)->trigger();
    EXPECT_EQ(model->editingText(), own.text);
    EXPECT_EQ(model->editCandidate(), own);

    item(*menu, MessageActionMenu::kDeleteMessage)->trigger();
    EXPECT_EQ(model->deleteCandidate(), own);

    item(*menu, MessageActionMenu::kOpenInGoogleChat)->trigger();
    EXPECT_EQ(urlOpener.openedUrls().size(), 1);

    // The picker is named on a later turn, never inside the menu's own action.
    item(*menu, MessageActionMenu::kAddReaction)->trigger();
    EXPECT_EQ(model->reactionPickerMessageID(), std::nullopt);
    // The menu is destroyed before the queued step runs, so that step must not depend on the menu
    // or its actions; tied to them, it would be dropped and the ID would stay empty.
    menu.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->reactionPickerMessageID(), own.id);
}

} // namespace
} // namespace orvane
