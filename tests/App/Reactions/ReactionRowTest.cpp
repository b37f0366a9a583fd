/*
 * Puts one message row in a host window and follows its reactions both ways. New values go in
 * through setValue, and the tests check which pill objects survive; clicks on a pill or an emoji
 * cell go out through the model to the scripted chat service, which records them in chat->calls.
 * Those calls arrive later than the click, so the tests wait for them instead of reading at once.
 */
#include "App/Reactions/ReactionRowAccessories.h"

#include "App/Reactions/EmojiChoice.h"
#include "App/Reactions/ReactionPicker.h"
#include "App/Reactions/ReactionPill.h"
#include "App/Reactions/ReactionViewTestSupport.h"
#include "App/Timeline/Actions/MessageActionMenuButton.h"
#include "App/Timeline/Actions/MessageActionPanel.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/MessageRow.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace reactiontest;

// Only kParty carries a reaction name of its own; that name is what a click on its pill must send
// for removal.
const MessageReaction kThumbs{QStringLiteral("👍"), 2, std::nullopt};
const MessageReaction kParty{QStringLiteral("🎉"), 1, QStringLiteral("spaces/A/messages/1/reactions/mine")};

class ReactionRowTest : public ReactionViewTest {
protected:
    // The accessories are lent here so that services is complete before shownRow hands it to a
    // row.
    ReactionRowTest() { lendReactionAccessories(services, *model, clock); }

    MessageRow &shownRow(const ChatMessage &shown) {
        // The host owns the row as its Qt parent and is destroyed before the inherited model and
        // services, so the returned reference is good for the whole test.
        auto *row = new MessageRow(*model, services, &host);
        row->setValue({model.get(), shown, 1.0, 0, false});
        host.resize(520, 200);
        row->setGeometry(0, 0, 520, row->heightForWidth(520));
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *row;
    }

    static QList<ReactionPill *> pills(const MessageRow &row) { return row.findChildren<ReactionPill *>(); }

    static ChatMessage reacted(const QString &id, QList<MessageReaction> reactions) {
        ChatMessage shown = message(id);
        shown.reactions = std::move(reactions);
        return shown;
    }

    QWidget host;
};

TEST_F(ReactionRowTest, PillsFollowTheReactionsAndKeepTheirStateAcrossNewCounts) {
    MessageRow &row = shownRow(reacted(kMessageID, {kThumbs, kParty}));
    QList<ReactionPill *> shown = pills(row);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0)->label(), "👍  2");
    // A QPointer turns null when its pill is deleted, which tells an updated pill from a replaced
    // one.
    const QPointer<ReactionPill> thumbs = shown.at(0);
    thumbs->showReactionDetails();

    row.setValue({model.get(), reacted(kMessageID, {{"👍", 3, std::nullopt}, kParty}), 1.0, 0, false});
    ASSERT_TRUE(thumbs);
    EXPECT_EQ(pills(row).at(0), thumbs.data());
    EXPECT_EQ(thumbs->label(), "👍  3");
    EXPECT_TRUE(thumbs->isPopoverShown()) << "the popover stays, its list starts anew";

    // The check follows at once, so a dropped pill must be deleted within setValue, not on a later
    // event loop turn.
    row.setValue({model.get(), reacted(kMessageID, {kParty}), 1.0, 0, false});
    EXPECT_FALSE(thumbs) << "its reaction is gone";
    const QPointer<ReactionPill> party = pills(row).at(0);

    row.setValue({model.get(), reacted(QStringLiteral("spaces/A/messages/2"), {kParty}), 1.0, 0, false});
    EXPECT_FALSE(party) << "another message, even with the same reactions, gets pills of its own";
    EXPECT_EQ(pills(row).at(0)->message().id, "spaces/A/messages/2");

    QTest::mouseClick(pills(row).at(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chat->calls.contains("remove " + *kParty.ownReactionName); }));
}

TEST_F(ReactionRowTest, AddReactionShowsThePickerWhoseChoiceTogglesThroughTheModel) {
    MessageRow &row = shownRow(reacted(kMessageID, {kThumbs}));
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&row, &enter);
    ASSERT_TRUE(row.hoverToolbar().reactionButton());
    row.hoverToolbar().reactionButton()->click();
    auto *picker = QApplication::activePopupWidget()->findChild<ReactionPicker *>();
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->cells().first()->isSelected());
    picker->cells().at(3)->click();
    EXPECT_FALSE(row.isReactionPickerShown());
    // An empty set alone could also mean that nothing has started yet, so a recorded call is
    // required as well.
    ASSERT_TRUE(waitUntil([&] { return model->reactingMessageIDs().isEmpty() && !chat->calls.isEmpty(); }));
    EXPECT_EQ(chat->calls.first(), "react " + kMessageID + " 🎉");

    // The actions pop-up opens with the picker atop it, and "Add reaction…" with it alone.
    row.actionsButton().click();
    ASSERT_TRUE(row.actionsButton().panel());
    EXPECT_TRUE(row.actionsButton().panel()->findChild<ReactionPicker *>());
    row.actionsButton().dismiss();
    // Setting the ID in the model opens the panel without a click; Escape must then clear it in
    // the model too.
    model->setReactionPickerMessageID(kMessageID);
    ASSERT_TRUE(row.actionsButton().panel());
    auto *alone = row.actionsButton().panel()->findChild<ReactionPicker *>();
    ASSERT_TRUE(alone);
    QTest::keyClick(alone, Qt::Key_Escape);
    EXPECT_FALSE(row.actionsButton().panel());
    EXPECT_FALSE(model->reactionPickerMessageID());
}

} // namespace
} // namespace orvane
