/*
 * Checks the list of people behind a reaction: its paging, its texts, its failures and its
 * cancelled loads. Each test scripts the fake chat first, through `participantPages` keyed by
 * cursor, `failures` and `gates`, because constructing the popover already starts the first load.
 * It then waits for that load to settle, reads the visible texts in order, and goes on by clicking
 * the popover's own buttons. The last test puts the popover in a real window for screenshots.
 */
#include "App/Reactions/ReactionPeoplePopover.h"
#include "App/Reactions/ReactionPopoverWindow.h"

#include "App/Reactions/ReactionViewTestSupport.h"

#include <QScrollArea>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace reactiontest;

// IDs start at 100, so none of them is "1", the ID whose row is marked "You". people(190, 30)
// gives the IDs 290 to 319 and the names Person 190 to Person 219, which overlap nobody from
// people(0, 190).
QList<ReactionParticipant> people(int first, int count) {
    QList<ReactionParticipant> made;
    for (int i = first; i < first + count; ++i)
        made.append(person(QString::number(i + 100), QStringLiteral("Person %1").arg(i)));
    return made;
}

class ReactionPeoplePopoverTest : public ReactionViewTest {
protected:
    // The count feeds the header and is independent of the scripted pages: a test may say 40 and
    // list two people.
    std::unique_ptr<ReactionPeoplePopover> open(qint64 count = 3) {
        auto popover = std::make_unique<ReactionPeoplePopover>(*model, message(kMessageID),
                                                               MessageReaction{"👍", count, std::nullopt});
        return popover;
    }

    // A failed load counts as settled too, so tests must still check which texts are showing.
    static bool settled(const ReactionPeoplePopover &popover) {
        return waitUntil([&] { return !popover.isLoading(); });
    }

    static void click(ReactionPeoplePopover &popover, const QString &text) {
        for (TextLinkButton *button : popover.findChildren<TextLinkButton *>()) {
            // open() never shows the popover, so isVisible() would be false for its buttons.
            // isVisibleTo() asks whether the button would appear if the popover did, which still
            // leaves out hidden buttons.
            if (button->text() == text && button->isVisibleTo(&popover)) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

TEST_F(ReactionPeoplePopoverTest, TheFirstFrameShowsTheHeaderAndTheLoadingLineOnly) {
    // The gate has to be in place before open(), or the load could finish before the loading line
    // is checked.
    chat->gates.insert("who", Gate());
    const auto popover = open(1);
    EXPECT_TRUE(popover->isLoading());
    EXPECT_EQ(visibleTexts(*popover), (QStringList{"👍", "Reactions", "1 person", "Loading people…"}));
    chat->gates.value("who").open();
    ASSERT_TRUE(settled(*popover));
    // No page was scripted, so the list comes back empty, while the header keeps the count it was
    // given.
    EXPECT_EQ(visibleTexts(*popover), (QStringList{"👍", "Reactions", "1 person", "No reactions remain."}));
    EXPECT_EQ(ReactionPeoplePopover::countText(0), "0 people");
    EXPECT_EQ(ReactionPeoplePopover::countText(2), "2 people");
}

TEST_F(ReactionPeoplePopoverTest, PagesAppendEachPersonOnceUntilTheCursorComesRound) {
    // Bo comes three times over two pages and p3 points back to p2. The list therefore grows 2, 3,
    // 3, and the cursor goes p2, p3, none.
    chat->participantPages.insert(QString(), {{person("1", "Ann"), person("2", "Bo"), person("2", "Bo")}, "p2"});
    chat->participantPages.insert("p2", {{person("2", "Bo"), person("3", "Cy")}, "p3"});
    chat->participantPages.insert("p3", {{}, "p2"});
    const auto popover = open(40);
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(popover->people().size(), 2);
    EXPECT_EQ(popover->listHeight(), 66);
    EXPECT_EQ(visibleTexts(*popover),
              (QStringList{"👍", "Reactions", "40 people", "Ann", "You", "Bo", "Show more"}));

    click(*popover, "Show more");
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(popover->people().size(), 3) << "Bo again adds nobody";
    click(*popover, "Show more");
    ASSERT_TRUE(settled(*popover));
    EXPECT_FALSE(popover->nextCursor()) << "p2 was loaded already: no more paging";
    EXPECT_FALSE(visibleTexts(*popover).contains("Show more"));
    EXPECT_EQ(visibleTexts(*popover).first(3), (QStringList{"👍", "Reactions", "40 people"}));
}

TEST_F(ReactionPeoplePopoverTest, TwoHundredPeopleAreTheMostItLists) {
    // The two pages hold 190 + 30 = 220 people. The cut at 200 falls inside the second page, so
    // the last one listed is Person 199. A further cursor, p3, is still there, yet the link to
    // Google Chat takes the place of "Show more".
    chat->participantPages.insert(QString(), {people(0, 190), "p2"});
    chat->participantPages.insert("p2", {people(190, 30), "p3"});
    const auto popover = open(500);
    ASSERT_TRUE(settled(*popover));
    // Two people need 66; 190 people stop at 210 and the scroll area takes over from there.
    EXPECT_EQ(popover->listHeight(), 210);
    EXPECT_EQ(popover->findChild<QScrollArea *>()->height(), 210);
    click(*popover, "Show more");
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(popover->people().size(), 200);
    EXPECT_EQ(popover->people().last().user.name, "Person 199");
    EXPECT_EQ(visibleTexts(*popover).last(), "View all in Google Chat");
    click(*popover, "View all in Google Chat");
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl("https://chat.google.com/room/A")});
}

TEST_F(ReactionPeoplePopoverTest, AFailureOffersTryAgainAndKeepsWhatWasListed) {
    chat->participantPages.insert(QString(), {{person("2", "Bo")}, "p2"});
    // The failure wins over the page scripted for the same load, so that page can serve the retry.
    chat->failures.insert("who", ChatError::server(500));
    const auto popover = open();
    ASSERT_TRUE(settled(*popover));
    // mid(3) skips the emoji, the title and the count, which stay the same in each state.
    EXPECT_EQ(visibleTexts(*popover).mid(3), (QStringList{"Couldn’t load who reacted.", "Try again"}));

    chat->failures.clear();
    click(*popover, "Try again");
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(visibleTexts(*popover).mid(3), (QStringList{"Bo", "Show more"}));

    // The error's own message must not reach the screen: the same fixed line appears as for the
    // server error.
    chat->failures.insert("who", ChatError::invalidInput("Some text the user should not see."));
    click(*popover, "Show more");
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(visibleTexts(*popover).mid(3),
              (QStringList{"Bo", "Couldn’t load who reacted.", "Try again", "Show more"}));
    chat->failures.clear();
    // After a failure "Show more" does not ask for the same cursor again, even though the chat
    // would now answer. That keeps repeated requests for a failing page behind an explicit "Try
    // again".
    click(*popover, "Show more");
    runPendingEvents();
    EXPECT_FALSE(popover->isLoading()) << "the same page again needs Try again";
    click(*popover, "Try again");
    ASSERT_TRUE(settled(*popover));
    // One call failed and one came from "Try again"; the click on "Show more" between them added
    // none.
    EXPECT_EQ(chat->calls.filter(" p2").size(), 2);
}

TEST_F(ReactionPeoplePopoverTest, TheUsersOwnRowSaysYouUnlessTheNameAlreadyDoes) {
    chat->participantPages.insert(QString(), {{person("1", "You"), person("2", "Bo")}, std::nullopt});
    const auto popover = open();
    ASSERT_TRUE(settled(*popover));
    EXPECT_EQ(visibleTexts(*popover).mid(3), (QStringList{"You", "Bo"}));
}

TEST_F(ReactionPeoplePopoverTest, ACancelledLoadLeavesTheLoadingLine) {
    chat->participantPages.insert(QString(), {{person("2", "Bo")}, std::nullopt});
    chat->gates.insert("who", Gate());
    const auto popover = open();
    // The request must have reached the gate before access is revoked, so that a load under way is
    // what gets cancelled.
    ASSERT_TRUE(waitUntil([&] { return chat->calls.size() == 1; }));
    runTask(cache->revokeAccess(kSpace));
    // Access is back before the gate opens, so the late answer is dropped because its load was
    // cancelled and not because access is missing at that moment.
    runTask(cache->validateLease(kSpace, std::nullopt, clock.wallNow()));
    chat->gates.value("who").open();
    runPendingEvents(50);
    EXPECT_TRUE(popover->isLoading());
    EXPECT_EQ(visibleTexts(*popover).mid(3), QStringList{"Loading people…"});
}

TEST_F(ReactionPeoplePopoverTest, StatesLookRightLightAndDark) {
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    // Declared after the anchor, so it is destroyed first and never outlives the widget it is
    // placed under.
    ReactionPopoverWindow window(&anchor);
    const auto shown = [&](qint64 count) {
        auto *popover = new ReactionPeoplePopover(*model, message(kMessageID), {"🎉", count, std::nullopt});
        window.setContent(popover);
        window.placeUnderAnchor();
        window.show();
        return popover;
    };
    chat->failures.insert("who", ChatError::network());
    ASSERT_TRUE(settled(*shown(2)));
    saveLightAndDarkScreenshots(window, "reaction-popover-failed");

    chat->failures.clear();
    // The closed gate holds the popover in its loading state for as long as the screenshots take.
    chat->gates.insert("who", Gate());
    ReactionPeoplePopover *loading = shown(1);
    saveLightAndDarkScreenshots(window, "reaction-popover-loading");
    chat->gates.value("who").open();
    ASSERT_TRUE(settled(*loading));
    saveLightAndDarkScreenshots(window, "reaction-popover-empty");
}

} // namespace
} // namespace orvane
