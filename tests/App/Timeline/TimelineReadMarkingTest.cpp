// Reading a conversation through the conversation view over the real model, a scripted back end
// and a real cache: what counts as read when an overlay closes, and what a load that ends after
// another selection may still do.
#include "App/Timeline/NativeTableTimelineCoordinator.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Timeline/TimelineView.h"

#include "App/AppModel/GatedChatService.h"
#include "App/Timeline/TimelineTestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;

const QString kA = QStringLiteral("spaces/A");
const QString kB = QStringLiteral("spaces/B");

// Message n is dated 60 seconds times n after a fixed start, so number 20 lies 1,200 seconds in.
// Tests call this again with the same n to get the time they expect as the read mark.
ChatMessage posted(const QString &spaceID, int n) {
    ChatMessage shown = message(QStringLiteral("%1/messages/%2").arg(spaceID).arg(n), spaceID,
                                QStringLiteral("Message number %1").arg(n));
    shown.createdAt = Timestamp{at(5, 9).secondsSince2001 + 60.0 * n};
    return shown;
}

// `first` is included: posts(kA, 1, 20) gives numbers 1 to 20, oldest first.
QList<ChatMessage> posts(const QString &spaceID, int first, int count) {
    QList<ChatMessage> shown;
    for (int n = first; n < first + count; ++n)
        shown.append(posted(spaceID, n));
    return shown;
}

class TimelineReadMarkingTest : public TimelineTest {
protected:
    // The view member is built before this body runs, so it meets the account and the
    // conversations as changes to a model it already watches.
    TimelineReadMarkingTest() {
        model->service = chat;
        model->repository = openRepository();
        model->setAccount(account());
        model->setConversations({conversation(kA, QStringLiteral("Alpha")), conversation(kB, QStringLiteral("Beta"))});
        view.resize(760, 560);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        // Sets the active window within Qt as well, for platforms where activateWindow() alone has
        // no effect.
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    void settle() {
        for (int i = 0; i < 12; ++i) {
            table().layoutIfNeeded();
            QCoreApplication::processEvents();
        }
    }
    // Answers the request without thread or page token, that is, the newest page of the space. The
    // answer carries no token for a further page.
    void scriptPage(const QString &spaceID, const QList<ChatMessage> &shown) {
        chat->pages.append({{spaceID, std::nullopt, std::nullopt}, Page<ChatMessage>{shown, std::nullopt}});
    }
    NativeTimelineTableView &table() const { return view.messagesView().table(); }
    // Read from the snapshot the coordinator holds, so it tells what the view was given and not
    // what the model has.
    QStringList shownIDs() const {
        QStringList ids;
        for (const TimelineSnapshot::Row &row : view.messagesView().coordinator().snapshot().rows())
            ids.append(row.message.id);
        return ids;
    }
    // Empty when nothing in the space was marked as read, which differs from any real time.
    std::optional<Timestamp> readThrough(const QString &spaceID) const {
        const auto found = model->locallyReadThrough.constFind(spaceID);
        return found == model->locallyReadThrough.cend() ? std::nullopt : std::optional(*found);
    }

    std::shared_ptr<GatedChatService> chat = std::make_shared<GatedChatService>(false);
    TimelineView view{*model, services};
};

TEST_F(TimelineReadMarkingTest, WhatArrivedUnderAnOverlayCountsAsReadOnceItCloses) {
    scriptPage(kA, posts(kA, 1, 20));
    runTask(model->selectConversation(kA));
    settle();
    ASSERT_TRUE(model->isViewingLatestMessages());
    ASSERT_EQ(readThrough(kA), posted(kA, 20).createdAt);

    // Pointers to the model's setters, so that one loop puts every overlay through the same steps.
    const struct {
        const char *name;
        void (AppModel::*show)(bool);
    } overlays[] = {
        {"palette", &AppModel::setPalette},
        {"search", &AppModel::setSearchVisible},
        {"meeting sheet", &AppModel::setMeetingSheet},
        {"new conversation sheet", &AppModel::setNewDMSheet},
        {"open a meeting sheet", &AppModel::setJoinSheet},
    };
    // Carries on across overlays: the first adds message 21 with the mark at 20, the fifth adds 25
    // with the mark at 24. Each turn thus relies on the one before having moved the mark.
    int newest = 20;
    for (const auto &overlay : overlays) {
        (model.get()->*overlay.show)(true);
        settle();
        model->setMessages(model->messages() + QList{posted(kA, ++newest)});
        settle();
        // In view at the bottom, yet hidden by the overlay: not read.
        EXPECT_TRUE(model->isViewingLatestMessages()) << overlay.name;
        EXPECT_EQ(readThrough(kA), posted(kA, newest - 1).createdAt) << overlay.name;
        (model.get()->*overlay.show)(false);
        // Checked before settle(), so closing the overlay must move the mark within the setter's
        // own call.
        EXPECT_EQ(readThrough(kA), posted(kA, newest).createdAt) << overlay.name;
        settle();
    }
}

TEST_F(TimelineReadMarkingTest, ALoadThatEndsAfterAnotherSelectionShowsAndMarksNothing) {
    // A's newest page is held on its way while B is chosen; B's comes at once.
    scriptPage(kA, posts(kA, 1, 30));
    scriptPage(kB, posts(kB, 1, 5));
    const Gate held;
    // The service gets a copy that shares its state with `held`, so opening `held` later still
    // releases the request waiting on it.
    chat->pageGate = held;
    Started<void> selectingA(model->selectConversation(kA));
    // A's request must have reached the gate before the gate is taken away; otherwise it would go
    // through at once and nothing would end late.
    ASSERT_TRUE(waitUntil([&] { return chat->pageRequests.size() == 1; }));
    chat->pageGate.reset();
    runTask(model->selectConversation(kB));
    settle();
    const QStringList shownB = shownIDs();
    ASSERT_EQ(shownB.size(), 5);
    ASSERT_EQ(readThrough(kB), posted(kB, 5).createdAt);

    held.open();
    // Lets A's load run to its end, so the checks below see everything it may still do after B was
    // chosen.
    selectingA.result();
    settle();
    EXPECT_EQ(model->selectedID(), kB);
    EXPECT_EQ(shownIDs(), shownB);
    EXPECT_EQ(table().numberOfRows(), 5);
    EXPECT_TRUE(model->isViewingLatestMessages());
    EXPECT_EQ(readThrough(kB), posted(kB, 5).createdAt);
    // A must have no local mark, and the loop below makes sure that no read call for it went to
    // the back end either.
    EXPECT_EQ(readThrough(kA), std::nullopt);
    for (const auto &[spaceID, time] : std::as_const(chat->markReadCalls))
        EXPECT_EQ(spaceID, kB);
}

} // namespace
} // namespace orvane
