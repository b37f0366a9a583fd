/*
 * Takes one reaction through a full round in the demo app: added through the model, shown as a
 * pill in the main window, explained by its popover and removed by a click. The steps finish
 * asynchronously, so the test waits for the state each one leaves before it starts the next.
 */
#include "App/Reactions/ReactionPeoplePopover.h"
#include "App/Reactions/ReactionPill.h"

#include "App/Shell/ShellTestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace orvane::shelltest {
namespace {

class DemoReactions : public ShellTest {};

bool anyReactsWith(const QList<ChatMessage> &messages, const QString &emoji) {
    return std::any_of(messages.cbegin(), messages.cend(), [&](const ChatMessage &message) {
        return std::any_of(message.reactions.cbegin(), message.reactions.cend(),
                           [&](const MessageReaction &reaction) { return reaction.emoji == emoji; });
    });
}

TEST_F(DemoReactions, AReactionAddedShowsItsPillAndThePopoverNamesWhoReacted) {
    // A fatal failure inside a helper only returns from that helper; the macro ends the test here
    // too.
    ASSERT_NO_FATAL_FAILURE(openDemoConversation());
    ASSERT_TRUE(waitUntil([&] { return !model().isLoadingConversation(); }));

    // The user reacts with a new emoji through the model, as the picker's choice does.
    const ChatMessage target = model().messages().last();
    // The emoji must be new to the whole conversation, since the pill is later found by emoji
    // alone and must count exactly 1.
    ASSERT_FALSE(anyReactsWith(model().messages(), QStringLiteral("🦄")));
    runTask(model().toggleReaction(QStringLiteral("🦄"), target));
    // Searches the widgets afresh on each call, so it can be polled both for the pill appearing
    // and for it going away.
    const auto unicorn = [&]() -> ReactionPill * {
        for (ReactionPill *pill : application->mainWindow().findChildren<ReactionPill *>()) {
            if (pill->reaction().emoji == QStringLiteral("🦄") && pill->isVisible())
                return pill;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return unicorn() != nullptr; }));
    ReactionPill *pill = unicorn();
    EXPECT_EQ(pill->label(), QStringLiteral("🦄  1"));
    EXPECT_TRUE(pill->reaction().ownReactionName);

    pill->showReactionDetails();
    // The content may not exist yet, so it is tested for null before its loading state is read.
    ASSERT_TRUE(waitUntil([&] { return pill->popoverContent() && !pill->popoverContent()->isLoading(); }));
    ASSERT_EQ(pill->popoverContent()->people().size(), 1);
    EXPECT_EQ(pill->popoverContent()->people().first().user.id, model().account()->id);
    EXPECT_FALSE(pill->popoverContent()->error());

    // Clicking the pill takes the reaction back.
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return unicorn() == nullptr && model().reactingMessageIDs().isEmpty(); }));
    EXPECT_FALSE(anyReactsWith(model().messages(), QStringLiteral("🦄")));
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
}

} // namespace
} // namespace orvane::shelltest
