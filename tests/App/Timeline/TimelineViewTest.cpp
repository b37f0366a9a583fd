/*
 * Changes the model step by step and checks what the conversation view and its messages view then
 * show: titles, hints, banner, and which buttons are visible and enabled. Each of the two fixtures
 * builds its view on the model and services from the shared base, which outlive it. Clicks go the
 * other way, from the widget to the model or to a service the test supplies. Where the effect may
 * arrive through the event loop, the tests process events before they look. Some states are also
 * saved as light and dark screenshots.
 */
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerView.h"
#include "App/Theme/Appearance.h"
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Timeline/TimelineView.h"
#include "App/Timeline/UnsentThreadReplyBanner.h"
#include "App/Widgets/QuietEmptyState.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"

#include "App/Timeline/TimelineTestSupport.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

// The title is the same for each id, so tests that look at the title only learn that a listed
// conversation is shown. A member count of 0 stands for a number that is not known or not worth
// showing.
Conversation listed(const QString &id, Conversation::Kind kind, qint64 members) {
    Conversation shown = conversation(id, QStringLiteral("Design review"));
    shown.kind = kind;
    shown.memberCount = members;
    return shown;
}

// A reply whose sending has failed. Each call makes a new random id, so two replies with the same
// text can still be told apart, and the tests compare them by that id.
SendIntent reply(const QString &threadID, const QString &spaceID = QStringLiteral("spaces/A")) {
    return SendIntent(QUuid::createUuid(), ComposeTarget{QStringLiteral("users/1"), spaceID, threadID},
                      QStringLiteral("late reply"), std::nullopt, std::nullopt, Timestamp{700'000'000}, std::nullopt,
                      SendIntent::State::failed);
}

// The thread id ties the message to the replies waiting in that thread. It has to equal the one
// passed to reply() for the two to be matched.
ChatMessage threadRoot(const QString &id, const QString &threadID) {
    ChatMessage root = message(id);
    root.threadID = threadID;
    return root;
}

class TimelineViewTest : public TimelineTest {
protected:
    // The view member is built before this body runs, on a model that has neither account nor
    // conversations yet. What the tests see therefore has to reach the view through the model's
    // changes.
    TimelineViewTest() {
        model->setAccount(account());
        model->setConversations({listed(QStringLiteral("spaces/A"), Conversation::Kind::space, 3)});
        view.resize(760, 560);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The revision goes up on each call, so choosing the same id again still counts as a new
    // selection. The id is set first, so that it is already in place when the revision changes.
    void select(const QString &id) {
        model->setSelectedID(id);
        model->setConversationSelectionRevision(model->conversationSelectionRevision() + 1);
        QCoreApplication::processEvents();
    }

    TimelineView view{*model, services};
};

TEST_F(TimelineViewTest, WithoutAListedSelectionItPointsToThePalette) {
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyState().title(), QStringLiteral("Choose a conversation"));
    EXPECT_EQ(view.emptyState().detail(), QStringLiteral("Choose a conversation, or press Ctrl+K to jump to one."));
    saveLightAndDarkScreenshots(view, QStringLiteral("conversation-view-empty"));
    // A selection that is no longer listed shows the same, not an empty header.
    select(QStringLiteral("spaces/Gone"));
    EXPECT_TRUE(view.showsEmptyState());
    // The only conversation in the fixture's list, so the header takes over from the empty state
    // and shows its title.
    select(QStringLiteral("spaces/A"));
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.titleLabel().text(), QStringLiteral("Design review"));
}

// A direct conversation ignores the count, so 5 members change nothing. For the other kinds a
// count above 0 is shown, with the singular for 1, and 0 falls back to the name of the kind.
TEST_F(TimelineViewTest, SubtitlesSayTheKindOrHowManyMembers) {
    const struct {
        Conversation::Kind kind;
        qint64 members;
        const char *expected;
    } cases[] = {
        {Conversation::Kind::direct, 5, "Direct conversation"}, {Conversation::Kind::group, 3, "3 members"},
        {Conversation::Kind::space, 1, "1 member"},             {Conversation::Kind::group, 0, "Group conversation"},
        {Conversation::Kind::space, 0, "Space"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(TimelineView::subtitle(listed(QStringLiteral("spaces/X"), test.kind, test.members)),
                  QString::fromUtf8(test.expected));
}

TEST_F(TimelineViewTest, TheHeaderFollowsTheTextScaleAndTheFavourite) {
    select(QStringLiteral("spaces/A"));
    model->setTextScale(1.5);
    EXPECT_EQ(view.titleLabel().font().pixelSize(), 21);
    EXPECT_EQ(view.subtitleLabel().font().pixelSize(), 10);
    EXPECT_EQ(view.favoriteButton().accessibleName(), QStringLiteral("Add to favorites"));
    EXPECT_EQ(view.favoriteButton().toolTip(), QStringLiteral("Favorite conversation"));
    // No events are processed between the click and the checks: the model and the button's label
    // have to change within the click itself. The accessible name then tells of the opposite
    // action.
    QTest::mouseClick(&view.favoriteButton(), Qt::LeftButton);
    EXPECT_TRUE(model->conversations().first().favorite);
    EXPECT_EQ(view.favoriteButton().accessibleName(), QStringLiteral("Remove from favorites"));
    EXPECT_EQ(view.meetingButton().toolTip(), QStringLiteral("Meeting actions (Ctrl+Shift+M)"));
    EXPECT_EQ(view.searchButton().toolTip(), QStringLiteral("Search this conversation (Ctrl+F)"));
    EXPECT_EQ(view.moreButton().accessibleName(), QStringLiteral("More conversation actions"));
}

TEST_F(TimelineViewTest, TheMeetingButtonOnlyRaisesTheSheet) {
    select(QStringLiteral("spaces/A"));
    // The spy counts changes, not clicks. The second click finds the sheet already raised and must
    // neither close it nor signal again, so the count stays at 1.
    QSignalSpy changes(model.get(), &AppModel::meetingSheetChanged);
    QTest::mouseClick(&view.meetingButton(), Qt::LeftButton);
    EXPECT_TRUE(model->meetingSheet());
    QTest::mouseClick(&view.meetingButton(), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(TimelineViewTest, AnOpenThreadTakesTheComposersPlaceUntilItCloses) {
    select(QStringLiteral("spaces/A"));
    ASSERT_NE(view.composer(), nullptr);
    EXPECT_TRUE(view.threadHint().isHidden());
    model->setThread(threadRoot(QStringLiteral("spaces/A/messages/1"), QStringLiteral("spaces/A/threads/1")));
    // The composer is absent while a thread is open, not merely hidden, so composer() returns
    // null. Code that uses it has to ask again after each change of thread instead of keeping the
    // pointer.
    EXPECT_EQ(view.composer(), nullptr);
    EXPECT_FALSE(view.threadHint().isHidden());
    model->setThread(std::nullopt);
    EXPECT_NE(view.composer(), nullptr);
    EXPECT_TRUE(view.threadHint().isHidden());
}

TEST_F(TimelineViewTest, TheBannerTellsOfTheFirstReplyNotSentOutsideTheOpenThread) {
    select(QStringLiteral("spaces/A"));
    EXPECT_TRUE(view.banner().isHidden());
    const SendIntent first = reply(QStringLiteral("spaces/A/threads/1"));
    const SendIntent second = reply(QStringLiteral("spaces/A/threads/2"));
    const SendIntent elsewhere = reply(QStringLiteral("spaces/B/threads/9"), QStringLiteral("spaces/B"));
    // The reply from the other space comes first and has to be skipped. Of the two that remain,
    // the earlier one in the list wins.
    model->setPendingOperations({elsewhere, first, second});
    ASSERT_FALSE(view.banner().isHidden());
    EXPECT_EQ(UnsentThreadReplyBanner::unsentThreadReply(*model, QStringLiteral("spaces/A"))->id(), first.id());
    // Its thread's root is not loaded: the reply can only be thrown away.
    EXPECT_EQ(view.banner().button().text(), QStringLiteral("Discard"));
    // This root carries the thread id of the first reply. Now that there is something to open, the
    // button changes from throwing the reply away to opening its thread.
    model->setMessages({threadRoot(QStringLiteral("spaces/A/messages/1"), QStringLiteral("spaces/A/threads/1"))});
    EXPECT_EQ(view.banner().button().text(), QStringLiteral("Open thread"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    saveLightAndDarkScreenshots(view, QStringLiteral("conversation-view-banner"));

    // Being sent, it is no longer a reply that wasn't sent; the next one takes its place.
    model->setInFlightSends({first.id()});
    EXPECT_EQ(UnsentThreadReplyBanner::unsentThreadReply(*model, QStringLiteral("spaces/A"))->id(), second.id());
    // The open thread's own reply is not told of.
    model->setThread(threadRoot(QStringLiteral("spaces/A/messages/2"), QStringLiteral("spaces/A/threads/2")));
    // The first reply is still being sent and the second belongs to the open thread, so none is
    // left to tell of and the banner hides.
    EXPECT_TRUE(view.banner().isHidden());
}

TEST_F(TimelineViewTest, DiscardThrowsTheReplyAwayWhenTheModelCan) {
    select(QStringLiteral("spaces/A"));
    const SendIntent unsent = reply(QStringLiteral("spaces/A/threads/1"));
    model->setPendingOperations({unsent});
    // The fixture's services have no way to discard, so the banner still appears but its button is
    // disabled.
    EXPECT_FALSE(view.banner().button().isEnabled());

    QList<QUuid> discarded;
    services.discard = [&discarded](QUuid id) -> QCoro::Task<void> {
        discarded.append(id);
        co_return;
    };
    // The view was built with the services as they were before, so a banner of its own is made
    // here with the discard service in place.
    UnsentThreadReplyBanner banner(*model, services);
    ASSERT_TRUE(banner.button().isEnabled());
    QTest::mouseClick(&banner.button(), Qt::LeftButton);
    // Gives the discard task a turn of the event loop, in case the click only started it.
    QCoreApplication::processEvents();
    EXPECT_EQ(discarded, QList<QUuid>{unsent.id()});
}

class TimelineMessagesViewTest : public TimelineTest {
protected:
    // The view was given selection revision 1 when it was built, and the model gets the same
    // number here. The two have to match for the view to speak for the model's current selection.
    TimelineMessagesViewTest() {
        model->setAccount(account());
        model->setConversationSelectionRevision(1);
        view.resize(600, 500);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    TimelineMessagesView view{*model, 1, services};
};

// Three rules work independently: loading decides the title, being online decides the detail, and
// the button needs both an online model and a finished load. An issue only changes the button's
// wording, so offline with an issue still shows no button.
TEST_F(TimelineMessagesViewTest, TheEmptyStateSaysWhyAndOffersWhatHelps) {
    const struct {
        bool loading, online, issue;
        const char *title, *detail, *button;
    } cases[] = {
        {true, true, false, "Opening conversation…", "History may not be loaded or available.", nullptr},
        {true, false, false, "Opening conversation…", "Reconnect to load messages. Your drafts are still available.",
         nullptr},
        {false, true, false, "No messages to display", "History may not be loaded or available.",
         "Refresh conversation"},
        {false, true, true, "No messages to display", "History may not be loaded or available.",
         "Retry loading messages"},
        {false, false, true, "No messages to display", "Reconnect to load messages. Your drafts are still available.",
         nullptr},
    };
    // One view goes through the cases in turn, so each also tests the change from the state before
    // it.
    for (const auto &test : cases) {
        model->setIsLoadingConversation(test.loading);
        model->setOnline(test.online);
        model->setIssue(test.issue ? std::optional(QStringLiteral("It failed")) : std::nullopt);
        EXPECT_FALSE(view.emptyOverlay().isHidden());
        EXPECT_EQ(view.emptyState().title(), QString::fromUtf8(test.title));
        EXPECT_EQ(view.emptyState().detail(), QString::fromUtf8(test.detail));
        // A null label in the table means that no button is expected. Its text is compared only
        // when there should be one.
        EXPECT_EQ(!view.emptyButton().isHidden(), test.button != nullptr) << test.title << test.online;
        if (test.button) {
            EXPECT_EQ(view.emptyButton().text(), QString::fromUtf8(test.button));
        }
    }
    saveLightAndDarkScreenshots(view, QStringLiteral("conversation-view-offline"));
    // The overlay follows the messages, not the rows the table shows.
    model->setMessages({message(QStringLiteral("spaces/A/messages/1"))});
    EXPECT_TRUE(view.emptyOverlay().isHidden());
}

// A token for older messages decides whether the button is there, and the connection only whether
// it can be pressed: going offline disables it but does not hide it.
TEST_F(TimelineMessagesViewTest, TheLoadButtonShowsWhileOlderMessagesRemain) {
    EXPECT_TRUE(view.loadButton().isHidden());
    model->setOlderToken(QStringLiteral("older"));
    EXPECT_FALSE(view.loadButton().isHidden());
    EXPECT_EQ(view.loadButton().text(), QStringLiteral("Load earlier messages"));
    EXPECT_TRUE(view.loadButton().isEnabled());
    model->setOnline(false);
    EXPECT_FALSE(view.loadButton().isEnabled());
}

TEST_F(TimelineMessagesViewTest, ANewSelectionEndsTheLoadingTitleAtOnce) {
    model->setOlderToken(QStringLiteral("older"));
    // Without a back end the load finishes at once: the flag is then cleared by the finished load.
    QTest::mouseClick(&view.loadButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.loadingHistory());
    EXPECT_EQ(view.loadButton().text(), QStringLiteral("Load earlier messages"));
    // The load is already over here, so what is checked is that the new revision leaves the flag
    // off and the button ready for use.
    view.setSelectionRevision(2);
    EXPECT_FALSE(view.loadingHistory());
    EXPECT_TRUE(view.loadButton().isEnabled());
}

TEST_F(TimelineMessagesViewTest, ASelectionWhoseMessagesStayTheSameStillOpensAtTheLatest) {
    QList<ChatMessage> messages;
    for (int n = 0; n < 40; ++n)
        messages.append(message(QStringLiteral("spaces/A/messages/%1").arg(n)));
    model->setMessages(messages);
    QCoreApplication::processEvents();
    QScrollBar *bar = view.table().verticalScrollBar();
    // If all rows fitted the view, top and bottom would be the same position and the checks below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Moves the bar as a user would, with a slider action, since only a user's scroll makes the
    // coordinator stop following the bottom.
    bar->setSliderPosition(0);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.coordinator().followsBottom());

    // Selected again, the cache hands back the same rows: no new messages come with the revision.
    view.setSelectionRevision(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.coordinator().followsBottom());
    // Checked besides the mode: the view has to have moved to the end, not just have decided to
    // follow it.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(TimelineMessagesViewTest, LeavingTurnsTheLatestMessagesOffOnlyForItsOwnSelection) {
    model->setIsViewingLatestMessages(true);
    // The model has moved on to selection 2 while this view still belongs to 1. Hiding it must not
    // clear a flag that now speaks for another conversation.
    model->setConversationSelectionRevision(2);
    view.hide();
    EXPECT_TRUE(model->isViewingLatestMessages());
    view.show();
    model->setConversationSelectionRevision(1);
    // Created only now, so it counts just the changes from here on. The first hide() turns the
    // flag off, and the second finds it off already and must not signal again, which leaves the
    // count at 1.
    QSignalSpy changes(model.get(), &AppModel::isViewingLatestMessagesChanged);
    view.hide();
    EXPECT_FALSE(model->isViewingLatestMessages());
    view.show();
    view.hide();
    EXPECT_EQ(changes.count(), 1);
}

} // namespace
} // namespace orvane
