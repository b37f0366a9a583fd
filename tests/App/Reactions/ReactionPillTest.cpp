/*
 * Tests the pill that shows one reaction on a message, together with the popover it opens. The
 * pointer, the keys, an accessibility action or a direct call open the popover, and wait() moves
 * the time on which its delays and the access lease depend. A click toggles the reaction through
 * the model, which the fake chat records as a call. The later tests follow the popover's content
 * by identity, to tell when it is rebuilt and when it must be left alone.
 */
#include "App/Reactions/ReactionPill.h"

#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "App/Reactions/ReactionAccessibility.h"
#include "App/Reactions/ReactionPeoplePopover.h"
#include "App/Reactions/ReactionPopoverWindow.h"
#include "App/Reactions/ReactionViewTestSupport.h"
#include "App/Theme/Typography.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace reactiontest;

// The third value names the user's own reaction. With it set, a click on this pill asks the chat
// to remove that reaction.
const MessageReaction kOwn{QStringLiteral("👍"), 3, QStringLiteral("spaces/A/messages/1/reactions/mine")};
const MessageReaction kOthers{QStringLiteral("🎉"), 1, std::nullopt};

class ReactionPillTest : public ReactionViewTest {
protected:
    // The host owns the pill, so the reference holds until the host goes or a test deletes the
    // pill. Tests that loop over cases delete it themselves to begin each case with a fresh one.
    ReactionPill &shownPill(const MessageReaction &reaction = kOwn, double textScale = 1.0) {
        ChatMessage shown = message(kMessageID);
        shown.reactions = {reaction};
        auto *pill = new ReactionPill(*model, clock, shown, reaction, textScale, &host);
        host.resize(200, 60);
        host.show();
        // An expectation, since gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        return *pill;
    }

    static void send(QWidget &target, QEvent::Type type) {
        if (type == QEvent::Enter) {
            // Qt 6 hands enterEvent() a QEnterEvent, so a plain QEvent of type Enter would be read
            // as the wrong class. The other types need nothing beyond QEvent.
            QEnterEvent entering(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(&target, &entering);
        } else {
            QEvent leaving(type);
            QApplication::sendEvent(&target, &leaving);
        }
    }

    // Being a member of the derived fixture, it is destroyed with its pills before the base
    // fixture's members, such as the model they use.
    QWidget host;
};

TEST_F(ReactionPillTest, SaysItsCountAndWhetherTheUserIsAmongThem) {
    struct Case {
        MessageReaction reaction;
        const char *label;
        const char *spoken;
    };
    // One is the sole singular, so 0 reads "reactions". The spoken form adds the user's share,
    // which the visible label leaves out.
    const Case cases[] = {
        {{"👍", 1, std::nullopt}, "👍  1", "👍 1 reaction"},
        {{"👍", 0, std::nullopt}, "👍  0", "👍 0 reactions"},
        {{"🎉", 2, "spaces/A/messages/1/reactions/x"}, "🎉  2", "🎉 2 reactions, including yours"},
    };
    for (const Case &c : cases) {
        ReactionPill pill(*model, clock, message(kMessageID), c.reaction, 1.0);
        EXPECT_EQ(pill.label(), QString::fromUtf8(c.label));
        QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(&pill);
        ASSERT_TRUE(spoken);
        EXPECT_EQ(spoken->text(QAccessible::Name), QString::fromUtf8(c.spoken));
        EXPECT_EQ(spoken->text(QAccessible::Description),
                  "Activate to toggle your reaction. Show reaction details to see people.");
        // Pressing is taken by the toggle, so the list of people needs an action of its own for
        // assistive tools.
        EXPECT_TRUE(spoken->actionInterface()->actionNames().contains(ReactionAccessibility::kShowDetailsAction));
        EXPECT_TRUE(pill.toolTip().isEmpty());
    }
}

TEST_F(ReactionPillTest, TheTextScalesAndThePaddingStays) {
    ReactionPill normal(*model, clock, message(kMessageID), kOwn, 1.0);
    ReactionPill large(*model, clock, message(kMessageID), kOwn, 1.5);
    EXPECT_EQ(normal.font().pixelSize(), 12);
    EXPECT_EQ(large.font().pixelSize(), 18);
    // Emoji and count are measured in their own fonts, both at 12 × 1.5 = 18 pixels. The 16 across
    // and 6 down are added unscaled.
    const QFontMetrics emoji(emojiFont(18));
    const QFontMetrics count(systemFont(18));
    EXPECT_EQ(large.sizeHint(), QSize(emoji.horizontalAdvance("👍") + count.horizontalAdvance("  3") + 16,
                                      std::max(emoji.height(), count.height()) + 6));
}

// Steps: "enter"/"leave" the pill, "into popover"/"out of popover", "wait <s>", "click", "down",
// "escape", "select"; "shown" and "hidden" check the popover at that point.
TEST_F(ReactionPillTest, ThePopoverFollowsThePointerTheKeysAndTheSelection) {
    struct Case {
        const char *name;
        QStringList steps;
    };
    // Entering shows the popover after 0.4 seconds. Leaving starts a hide that is still pending at
    // 0.17 and done at 0.19, which gives the pointer time to cross into the popover or back. After
    // a click, resting on the pill does not reopen it; the pointer has to leave and enter again.
    const Case cases[] = {
        {"a short rest shows nothing", {"enter", "wait 0.39", "leave", "wait 1", "hidden"}},
        {"0.4 seconds show it", {"enter", "wait 0.39", "hidden", "wait 0.01", "shown"}},
        {"the pointer travels into the popover",
         {"enter", "wait 0.4", "leave", "wait 0.1", "into popover", "wait 1", "shown", "out of popover", "wait 0.17",
          "shown", "wait 0.02", "hidden"}},
        {"back on the pill the hide is called off",
         {"enter", "wait 0.4", "leave", "wait 0.1", "enter", "wait 1", "shown"}},
        {"a click cancels the show", {"enter", "wait 0.2", "click", "wait 1", "hidden"}},
        {"a click closes it until the pointer comes back",
         {"enter", "wait 0.4", "shown", "click", "hidden", "wait 1", "hidden", "leave", "enter", "wait 0.4", "shown"}},
        {"Down opens at once, Escape closes", {"down", "shown", "escape", "hidden"}},
        {"another selection closes it", {"down", "shown", "select", "hidden"}},
    };
    for (const Case &c : cases) {
        ReactionPill &pill = shownPill();
        int clicks = 0;
        for (const QString &step : c.steps) {
            const std::string where = std::string(c.name) + " at " + step.toStdString();
            if (step == "enter" || step == "leave") {
                send(pill, step == "enter" ? QEvent::Enter : QEvent::Leave);
            } else if (step == "into popover" || step == "out of popover") {
                // The events go straight to the popover, so it must exist at this step; the
                // assertion stops the test before a null pointer is used.
                ASSERT_TRUE(pill.popover()) << where;
                send(*pill.popover(), step == "into popover" ? QEvent::Enter : QEvent::Leave);
            } else if (step.startsWith("wait ")) {
                wait(step.mid(5).toDouble());
            } else if (step == "click") {
                QTest::mouseClick(&pill, Qt::LeftButton);
                ++clicks;
            } else if (step == "down" || step == "escape") {
                pill.setFocus();
                QTest::keyClick(&pill, step == "down" ? Qt::Key_Down : Qt::Key_Escape);
            } else if (step == "select") {
                model->setSelectedID(QStringLiteral("spaces/B"));
            } else {
                EXPECT_EQ(pill.isPopoverShown(), step == "shown") << where;
                EXPECT_EQ(pill.popover() != nullptr, step == "shown") << where;
            }
        }
        // Toggles finish after the click returns. Waiting for one removal per click, with no
        // message still in progress, keeps a late call from landing in the next case after the
        // list is cleared.
        EXPECT_TRUE(waitUntil([&] {
            return chat->calls.filter("remove ").size() == clicks && model->reactingMessageIDs().isEmpty();
        })) << c.name << ": every click toggles";
        delete &pill;
        chat->calls.clear();
        // Without this reset a later "select" step would set the value already there and change
        // nothing.
        model->setSelectedID(std::nullopt);
    }
}

TEST_F(ReactionPillTest, ThePopoverStartsAnewWhenItsKeyChanges) {
    ReactionPill &pill = shownPill();
    QAccessible::queryAccessibleInterface(&pill)->actionInterface()->doAction(ReactionAccessibility::kShowDetailsAction);
    ASSERT_TRUE(pill.isPopoverShown());
    // The key joins the account, the message, the emoji, the count and a revision. A change to one
    // of these must start a new list, since the old one may no longer be true.
    EXPECT_EQ(pill.popoverKey(), "users/1|" + kMessageID + "|👍|3|1:0");
    // A QPointer turns null when its object is deleted, which is how a rebuild is recognised
    // below.
    QPointer<ReactionPeoplePopover> content = pill.popoverContent();
    ASSERT_TRUE(content);

    ChatMessage reacted = pill.message();
    reacted.text = QStringLiteral("edited");
    pill.setValue(reacted, kOwn, 1.0);
    EXPECT_EQ(pill.popoverContent(), content) << "a change outside the key keeps the list";

    // True when the old content is gone and new content stands in its place. Events run first
    // because the exchange need not be finished when the change returns. The new content is
    // remembered for the next call.
    const auto replaced = [&](const std::function<void()> &change) {
        change();
        runPendingEvents();
        const bool anew = content.isNull() && pill.popoverContent();
        content = pill.popoverContent();
        return anew;
    };
    EXPECT_TRUE(replaced([&] { pill.setValue(reacted, {kOwn.emoji, 4, kOwn.ownReactionName}, 1.0); })) << "count";
    EXPECT_TRUE(replaced([&] { model->reactionDetails->invalidate(kMessageID, std::nullopt); })) << "revision";
    // Another message's revision is not in this pill's key, so its list stays.
    EXPECT_FALSE(replaced([&] { model->reactionDetails->invalidate("spaces/A/messages/9", std::nullopt); }));
    EXPECT_TRUE(replaced([&] { model->setAccount(std::nullopt); })) << "account";
    // The account part is now empty, the count is 4 and the revision has moved from 1:0 to 2:0.
    EXPECT_EQ(pill.popoverKey(), "|" + kMessageID + "|👍|4|2:0");
    EXPECT_TRUE(pill.isPopoverShown());
}

// A day after the conversation's access was last confirmed, who reacted fails without a request,
// and the failure stays on screen: the popover that asked is not rebuilt into asking again.
TEST_F(ReactionPillTest, ALapsedLeaseFailsOnceAndTheFailureStays) {
    struct Case {
        const char *name;
        // Whether a page of the message is held when the lease lapses: dropping it rebuilds the
        // popover once.
        bool pageHeld;
    };
    for (const Case &c : {Case{"the message was reacted to before", false}, Case{"its page is held", true}}) {
        SCOPED_TRACE(c.name);
        ReactionPill &pill = shownPill();
        // A toggle counts a version of the message, so its token is in the store's table.
        model->reactionDetails->invalidate(kMessageID, std::nullopt);
        chat->participantPages.insert(QString(), {{person("2", "Bo")}, std::nullopt});
        if (c.pageHeld) {
            pill.showReactionDetails();
            ASSERT_TRUE(waitUntil([&] { return !pill.popoverContent()->isLoading(); }));
            // Closes the popover so that the next showReactionDetails() has to open it again, now
            // with the lease lapsed.
            QTest::keyClick(&pill, Qt::Key_Escape);
        }
        chat->calls.clear();
        // A day is 24 × 60 × 60 = 86,400 seconds, and one more takes the lease past its end.
        wait(86'401);

        // Created after the setup, so the version changes made there are not counted.
        QSignalSpy versions(model->reactionDetails.get(), &ReactionDetailsStore::messageVersionsChanged);
        pill.showReactionDetails();
        // The second condition ends the wait if the popover keeps rebuilding itself: content that
        // is replaced again and again might never be seen settled, and the checks below then
        // report the loop.
        ASSERT_TRUE(waitUntil([&] { return !pill.popoverContent()->isLoading() || versions.size() > 3; }));
        const QPointer<ReactionPeoplePopover> content = pill.popoverContent();
        wait(1);
        EXPECT_EQ(pill.popoverContent(), content.data()) << "no further load";
        EXPECT_EQ(versions.size(), c.pageHeld ? 1 : 0);
        EXPECT_FALSE(content->isLoading());
        EXPECT_EQ(visibleTexts(*content).mid(3), (QStringList{"Couldn’t load who reacted.", "Try again"}));
        EXPECT_TRUE(chat->calls.isEmpty()) << "no request with the access lapsed";
        delete &pill;
        // The lease is renewed because the next case needs access to load its page.
        runTask(cache->validateLease(kSpace, std::nullopt, clock.wallNow()));
    }
}

TEST_F(ReactionPillTest, PillsAndTheirPopoverLookRightLightAndDark) {
    // The cursor "next" is what makes "Show more" appear. The header's 3 people come from the
    // pill's reaction and not from this page.
    chat->participantPages.insert(QString(), {{person("1", "Ann"), person("2", "Bo Lindqvist"), person("3", "Cy")},
                                              "next"});
    ChatMessage shown = message(kMessageID);
    shown.reactions = {kOwn, kOthers};
    QWidget row;
    auto *line = new QHBoxLayout(&row);
    line->setSpacing(5);
    auto *own = new ReactionPill(*model, clock, shown, kOwn, 1.0, &row);
    line->addWidget(own);
    line->addWidget(new ReactionPill(*model, clock, shown, kOthers, 1.0, &row));
    // Not among the message's reactions: a pill draws the reaction it is handed. This one covers a
    // two-digit count and larger text.
    line->addWidget(new ReactionPill(*model, clock, shown, {"🚀", 12, std::nullopt}, 1.4, &row));
    line->addStretch(1);
    row.resize(320, 50);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    saveLightAndDarkScreenshots(row, "reaction-pills");

    own->showReactionDetails();
    // Without this wait the screenshot could catch the loading line.
    ASSERT_TRUE(waitUntil([&] { return !own->popoverContent()->isLoading(); }));
    EXPECT_EQ(visibleTexts(*own->popoverContent()),
              (QStringList{"👍", "Reactions", "3 people", "Ann", "You", "Bo Lindqvist", "Cy", "Show more"}));
    saveLightAndDarkScreenshots(*own->popover(), "reaction-popover");
}

} // namespace
} // namespace orvane
