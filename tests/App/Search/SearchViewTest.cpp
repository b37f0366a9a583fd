/*
 * Runs the search screen against a model with a scripted Google service and, where a test needs
 * it, a local cache. Input goes in through real key and mouse events or straight into the model,
 * and the outcome is read from the list's rows, the model and the calls the service recorded.
 * Tests usually prepare the model first, then call show(), which builds the view. Searches and
 * fetches finish asynchronously, so a test waits for their result, or holds them at a gate to look
 * at the state in between.
 */
#include "App/AppModel/ModelTestSupport.h"
#include "App/AppModel/Search/SearchChatService.h"

#include "App/Search/SearchFilterBar.h"
#include "App/Search/SearchMenuButton.h"
#include "App/Search/SearchMessageContext.h"
#include "App/Search/SearchPickerPopup.h"
#include "App/Search/SearchResultsDelegate.h"
#include "App/Search/SearchResultsList.h"
#include "App/Search/SearchView.h"
#include "App/Search/SearchAccentButton.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Shell/AppearancePalette.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Appearance.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Widgets/RowListView.h"
#include "support/AsyncTestHelpers.h"
#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

namespace orvane {
namespace {

using namespace modeltest;
using Kind = SearchResultsModel::Kind;

ChatMessage found(const QString &id, const QString &spaceID, const QString &sender, const QString &text,
                  double createdAt) {
    // The sender's ID is derived from the name, so "Bo" becomes "users/bo" and two hits by the
    // same name count as one person.
    ChatMessage hit = message(id, spaceID, text);
    hit.senderName = sender;
    hit.senderID = QStringLiteral("users/") + sender.toLower();
    hit.createdAt = Timestamp{createdAt};
    return hit;
}

// Holds one signed-in model with three conversations, A, B and C. The view does not exist until
// show() runs, so helpers that read rows, such as kinds() and clickRow(), may be called only after
// it.
class Search : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        model->service = google;
        model->setAccount(account());
        Conversation design = conversation(QStringLiteral("spaces/A"), QStringLiteral("Design review"));
        // Cy is the only person known from a conversation itself; other senders come into reach
        // through the messages a test supplies.
        design.avatarMembers = QList<ChatMember>{{"users/cy", "Cy", std::nullopt, std::nullopt, std::nullopt}};
        model->setConversations({design, conversation(QStringLiteral("spaces/B"), QStringLiteral("Budget & plans")),
                                 conversation(QStringLiteral("spaces/C"), QStringLiteral("Coffee"))});
        operations.selectConversation = [this](QString id) -> QCoro::Task<void> {
            // The step records whether the search was still showing when the selection began, so
            // one string comparison also checks the order of leaving and selecting.
            steps.append(QStringLiteral("select ") + id + (model->searchVisible() ? " (search shown)" : ""));
            // With no gate set the selection completes at once; a test that sets one can look at
            // the moment before the thread opens.
            if (selectGate)
                co_await selectGate->wait();
        };
        operations.openThread = [this](ChatMessage root) -> QCoro::Task<void> {
            steps.append(QStringLiteral("thread ") + root.id);
            co_return;
        };
    }
    SearchView &show(QSize size = {1000, 700}) {
        MessageRowServices services;
        services.urlOpener = &urlOpener;
        view = std::make_unique<SearchView>(*model, services, operations, clock);
        view->resize(size);
        // The model is told as well as the widget, since leaving the search is later checked
        // through searchVisible().
        model->setSearchVisible(true);
        view->show();
        view->activateWindow();
        // Key events and focus checks depend on an active window, so the helper waits for
        // activation before handing the view out.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        runPendingEvents();
        return *view;
    }
    const SearchResultsModel &rows() const { return view->results()->rows(); }
    QList<Kind> kinds() const {
        QList<Kind> list;
        for (int row = 0; row < rows().rowCount(); ++row)
            list.append(rows().kind(row));
        return list;
    }
    QString text(int row) const { return rows().data(rows().index(row), Qt::DisplayRole).toString(); }
    // Gives the first row of that kind, or -1 if there is none; tests use the -1 to check that a
    // row is absent.
    int rowOf(Kind kind) const { return int(kinds().indexOf(kind)); }
    void clickRow(int row, QPoint offset = {40, 20}) {
        RowListView &list = *view->results()->list();
        // The row is scrolled into view before its rectangle is read, because a click outside the
        // viewport would not reach it. The offset counts from the row's top left corner.
        list.revealRow(row);
        const QRect rect = list.visualRect(rows().index(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.topLeft() + offset);
    }
    // A message the local search can find: in a conversation whose lease is fresh, written now.
    void cache(ChatMessage message) {
        // The repository is opened on first use and kept, so several messages can be cached in one
        // test.
        if (!model->repository)
            model->repository = openRepository();
        runTask(model->repository->validateLease(message.spaceID, std::nullopt, clock.wallNow()));
        // The time given to found() is overwritten here, so the 0 or 1 that callers pass has no
        // effect on a cached message.
        message.createdAt = clock.wallNow();
        runTask(model->repository->storeMessages({message}, {}));
    }
    void settleSearch() {
        // A local search must already have been started, by typing or by a change in the model, or
        // there is no task to wait for.
        ASSERT_TRUE(model->searchTask);
        ASSERT_TRUE(waitUntil([&] { return model->searchTask->isFinished(); }));
    }

    std::unique_ptr<AppModel> model;
    std::shared_ptr<SearchChatService> google = std::make_shared<SearchChatService>();
    ModelOperations operations;
    QStringList steps;
    std::optional<Gate> selectGate;
    // Declared last so that it is destroyed first, while the model, the operations and the service
    // it works with still exist.
    std::unique_ptr<SearchView> view;
};

TEST_F(Search, TypingSearchesTheCacheKeyByKeyAndReturnAsksGoogle) {
    cache(found("spaces/A/messages/1", "spaces/A", "Ann", "budget draft", 0));
    show();
    ASSERT_TRUE(view->queryField()->hasFocus());

    // The cache matches whole words, so only the last key finds the message.
    QTest::keyClicks(view->queryField(), QStringLiteral("budget"));
    EXPECT_EQ(model->searchText(), QStringLiteral("budget"));
    settleSearch();
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::localHeader, Kind::localResult, Kind::divider, Kind::googleHeader, Kind::note}));
    // A result row reads as a heading, then ": ", then the message text; the section from index 1
    // drops the heading and keeps the rest even if the text has a colon of its own.
    EXPECT_EQ(text(1).section(QStringLiteral(": "), 1), QStringLiteral("budget draft"));

    // The answer is put in place before Return is pressed, because the request goes out from that
    // key press.
    google->searchPages.insert(QString(), {{found("spaces/B/messages/9", "spaces/B", "Bo", "budget", 1)}, {}});
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model->remoteResults().isEmpty(); }));
    // One call in total also proves that the six keys typed before Return sent nothing to Google.
    EXPECT_EQ(google->searchCalls.size(), 1);
    EXPECT_EQ(google->searchCalls.first().filter.text, QStringLiteral("budget"));
    // The header's text joins title, count and state with commas, so a single comparison covers
    // all three.
    EXPECT_EQ(text(rowOf(Kind::googleHeader)),
              QStringLiteral("Google results, 1, Search complete · Google coverage applies"));

    // The model's text reaches the field only when it differs, leaving the caret where it was.
    view->queryField()->setCursorPosition(1);
    model->setSearchText(QStringLiteral("budget"));
    EXPECT_EQ(view->queryField()->cursorPosition(), 1);
    model->setSearchText(QStringLiteral("plan"));
    EXPECT_EQ(view->queryField()->text(), QStringLiteral("plan"));
}

TEST_F(Search, TheLocalSectionSaysWhyItIsEmpty) {
    show();
    EXPECT_EQ(text(0), QStringLiteral("On this computer, 0, Recent cached messages · older history may be missing"));
    EXPECT_EQ(text(1), QStringLiteral("Type to search your encrypted cache."));
    model->setSearchText(QStringLiteral(" "));
    EXPECT_EQ(text(1), QStringLiteral("No matches in the available cache.")) << "a query of spaces is a query";
    EXPECT_EQ(text(rowOf(Kind::googleHeader)), QStringLiteral("Google results, 0, Press Return to search Google"));
    // rowOf() takes the first note, and it is Google's; the message in the empty local section
    // therefore has a kind other than Kind::note.
    EXPECT_EQ(text(rowOf(Kind::note)),
              QStringLiteral("Google search excludes some muted spaces, blocked users, and app messages. Cached "
                             "matches are shown separately."));
}

TEST_F(Search, SearchGoogleIsOfferedOnlyOnlineAndWhenNoSearchRuns) {
    show();
    QPushButton &button = *view->searchGoogleButton();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(view->progress()->isVisible());
    model->setOnline(false);
    EXPECT_FALSE(button.isEnabled());
    model->setOnline(true);
    const Gate gate;
    // The service holds its answer until the gate opens, which keeps the search running long
    // enough to check the button and the progress bar. The copy shares its state with the local
    // gate, so opening that one releases the service.
    google->searchGate = gate;
    QTest::mouseClick(&button, Qt::LeftButton);
    // Read without waiting: the running state must be set by the time the click returns, or a
    // second click could start another search.
    EXPECT_TRUE(model->searchingGoogle());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(view->progress()->isVisible());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model->searchingGoogle(); }));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(view->progress()->isVisible());
}

TEST_F(Search, TheGoogleSectionShowsItsErrorAndLoadMoreOnlyWhileTheyApply) {
    show();
    EXPECT_EQ(rowOf(Kind::googleError), -1);
    EXPECT_EQ(rowOf(Kind::loadMore), -1);

    model->setRemoteSearchError(QStringLiteral("You don’t have permission to do that."));
    model->setRemoteSearchState(QStringLiteral("Search failed"));
    EXPECT_EQ(text(rowOf(Kind::googleError)), QStringLiteral("You don’t have permission to do that."));
    EXPECT_TRUE(text(rowOf(Kind::googleHeader)).endsWith(QStringLiteral("Search failed")));

    model->setRemoteSearchError(std::nullopt);
    model->setRemoteResults({found("spaces/B/messages/1", "spaces/B", "Bo", "one", 1)});
    // The token for a next page is what brings the load more row into the list; the earlier check
    // without one found no such row.
    model->setRemoteSearchToken(QStringLiteral("p2"));
    const int loadMore = rowOf(Kind::loadMore);
    ASSERT_GT(loadMore, 0);
    EXPECT_EQ(rowOf(Kind::googleError), -1);

    const Gate gate;
    google->searchGate = gate;
    // The flag is set by hand and no search really runs, so a recorded call could only come from
    // the click on the disabled button.
    model->setSearchingGoogle(true);
    clickRow(loadMore, {40, 25});
    // A request sent by mistake might start only on a later event, so pending events run before
    // the test concludes that there was none.
    runPendingEvents();
    EXPECT_TRUE(google->searchCalls.isEmpty()) << "disabled while a search runs";
    model->setSearchingGoogle(false);
    // Same row and height as the other clicks, but 500 pixels in instead of 40: the row is wider
    // than its button, and only the button may react.
    clickRow(loadMore, {500, 25});
    runPendingEvents();
    EXPECT_TRUE(google->searchCalls.isEmpty()) << "beside the button is not the button";
    clickRow(loadMore, {40, 25});
    ASSERT_TRUE(waitUntil([&] { return google->searchCalls.size() == 1; }));
    EXPECT_EQ(google->searchCalls.first().pageToken, QStringLiteral("p2"));
    // The call was recorded while its answer was still held; the gate is opened so that the search
    // is not left waiting at the end.
    gate.open();
}

TEST_F(Search, PickingAResultOfEitherListOpensItsContextAndHighlightsItInBoth) {
    const ChatMessage both = found("spaces/A/messages/1", "spaces/A", "Ann", "budget draft", 100);
    const ChatMessage outside = found("spaces/Z/messages/2", "spaces/Z", "Zed", "budget elsewhere", 50);
    // Row 0 is the local header, so "both" stands at row 1 and "outside" at row 2. "both" is also
    // the only Google result.
    model->setCachedResults({both, outside});
    model->setRemoteResults({both});
    ChatMessage fresh = both;
    // The server's copy differs in text from the one in the lists, so a selection equal to "fresh"
    // proves that the message was fetched and not just taken from the row.
    fresh.text = QStringLiteral("budget draft, edited");
    google->serverCopies.insert(both.id, fresh);
    google->serverCopies.insert(outside.id, outside);
    show();
    EXPECT_FALSE(view->context()->isVisible());
    EXPECT_TRUE(text(2).contains(QStringLiteral("in spaces/Z"))) << "a conversation outside the list reads as its id";
    EXPECT_TRUE(text(1).contains(QStringLiteral("in Design review")));

    clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return model->selectedSearchMessage() == fresh; }));
    EXPECT_EQ(google->messageRequests, QStringList{both.id}) << "a local result is fetched again too";
    EXPECT_TRUE(view->context()->isVisible());
    EXPECT_EQ(view->context()->conversationText(), QStringLiteral("Design review"));
    EXPECT_EQ(view->context()->row()->value().message, fresh);
    EXPECT_TRUE(view->context()->row()->value().inThread);
    // One pick marks two rows, because the same message stands in both lists; the highlight
    // follows the message and not the row clicked.
    EXPECT_TRUE(rows().isSelected(1));
    EXPECT_TRUE(rows().isSelected(rowOf(Kind::googleResult)));
    EXPECT_FALSE(rows().isSelected(2));

    clickRow(2);
    ASSERT_TRUE(waitUntil([&] { return model->selectedSearchMessage() == outside; }));
    // The pane uses a sentence where the result row falls back to the raw ID, so the two texts for
    // an unknown conversation are checked separately.
    EXPECT_EQ(view->context()->conversationText(), QStringLiteral("Conversation outside this cache"));

    QTest::mouseClick(view->context()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->selectedSearchMessage());
    EXPECT_FALSE(view->context()->isVisible());
    EXPECT_FALSE(rows().isSelected(2));
    EXPECT_EQ(model->cachedResults().size(), 2) << "the results stay";
}

TEST_F(Search, TheResultsAndLoadMoreWorkFromTheKeyboard) {
    const ChatMessage first = found("spaces/A/messages/1", "spaces/A", "Ann", "budget draft", 100);
    const ChatMessage second = found("spaces/B/messages/2", "spaces/B", "Bo", "budget plan", 50);
    const ChatMessage remote = found("spaces/C/messages/3", "spaces/C", "Cy", "budget call", 10);
    // Picking a result fetches it again, so each hit that the keys will open needs a copy on the
    // server.
    for (const ChatMessage &hit : {first, second, remote})
        google->serverCopies.insert(hit.id, hit);
    model->setCachedResults({first, second});
    model->setRemoteResults({remote});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    show();
    RowListView &list = *view->results()->list();
    // From the query, Tab passes the filters and reaches the results.
    for (int step = 0; step < 20 && !list.hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop gives up after 20 Tabs, so a list that cannot be reached fails here instead of
    // hanging the test.
    ASSERT_TRUE(list.hasFocus());
    // Row 0 is a header and cannot take the focus, so the ring starts on the first result.
    EXPECT_EQ(list.focusedRow(), 1);

    // Moves the ring from row 1 to row 2, which holds the second local hit; Return must open that
    // one.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->selectedSearchMessage() == second; }));
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.focusedRow(), rowOf(Kind::googleResult)) << "past the divider and the heading";
    // Space has to open a row just as Return did above.
    QTest::keyClick(&list, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return model->selectedSearchMessage() == remote; }));
    EXPECT_TRUE(list.hasFocus()) << "the context pane opening keeps the keys in the list";

    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_EQ(list.focusedRow(), rowOf(Kind::loadMore));
    // The list paints its rows itself, so assistive technology learns of the focused row only
    // through the accessible child that the list reports.
    QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(&list)->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Load more Google results"));
    const Gate gate;
    // Holding the page request keeps the search running while the second Return is pressed;
    // without the gate it might already be over and the key would rightly ask again.
    google->searchGate = gate;
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return google->searchCalls.size() == 1; }));
    EXPECT_EQ(google->searchCalls.first().pageToken, QStringLiteral("p2"));
    QTest::keyClick(&list, Qt::Key_Return);
    runPendingEvents();
    EXPECT_EQ(google->searchCalls.size(), 1) << "not while the page loads";
    gate.open();
    // Waits for the released search to end, so that it does not run on into the teardown.
    ASSERT_TRUE(waitUntil([&] { return !model->searchingGoogle(); }));
}

TEST_F(Search, NewResultsChangeTheListInPlaceAndTheFocusRingKeepsItsMessage) {
    const ChatMessage first = found("spaces/A/messages/1", "spaces/A", "Ann", "budget draft", 100);
    const ChatMessage second = found("spaces/B/messages/2", "spaces/B", "Bo", "budget plan", 50);
    const ChatMessage newer = found("spaces/C/messages/3", "spaces/C", "Cy", "budget call", 200);
    google->serverCopies.insert(second.id, second);
    model->setCachedResults({first, second});
    show();
    RowListView &list = *view->results()->list();
    for (int step = 0; step < 20 && !list.hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(list.hasFocus());
    // The list takes the focus on row 1, so one Down puts the ring on "second" in row 2.
    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_EQ(list.focusedRow(), 2);

    // The ID stays and only the text grows, by 600 letters without a space, so the list has to
    // treat it as the same message in a taller row.
    ChatMessage edited = first;
    edited.text = QStringLiteral("budget draft ") + QString(600, u'x');
    // The rows go from first, second to newer, edited, second: one inserted, one changed, one
    // untouched. "second" moves from row 2 to row 3.
    model->setCachedResults({newer, edited, second});
    EXPECT_EQ(list.focusedRow(), 3) << "a newer match above moves the ring down with its message";
    // The part between the first two commas of the header is its count.
    EXPECT_EQ(text(0).section(QStringLiteral(", "), 1, 1), QStringLiteral("3"));
    EXPECT_TRUE(text(1).startsWith(QStringLiteral("Cy, in Coffee")));
    // Every row stands where a list measured afresh would put it, the edited one grown.
    const SearchResultsDelegate &delegate = view->results()->delegate();
    EXPECT_GT(delegate.rowHeight(2), delegate.rowHeight(1));
    // Starts at the first row's actual position and adds up the heights, so a row still standing
    // at its old offset after the insertion or the growth shows up by its number.
    int top = list.visualRect(rows().index(0)).top();
    for (int row = 0; row < rows().rowCount(); ++row) {
        const QRect rect = list.visualRect(rows().index(row));
        EXPECT_EQ(rect.top(), top) << row;
        EXPECT_EQ(rect.height(), delegate.rowHeight(row)) << row;
        top += rect.height();
    }
    // The ring must not only be drawn in the right place; Return has to open the message it now
    // stands on.
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->selectedSearchMessage() == second; }));
}

TEST_F(Search, APressReleasedOnAnotherRowOpensNothing) {
    const ChatMessage first = found("spaces/A/messages/1", "spaces/A", "Ann", "budget draft", 100);
    const ChatMessage second = found("spaces/B/messages/2", "spaces/B", "Bo", "budget plan", 50);
    model->setCachedResults({first, second});
    model->setRemoteResults({found("spaces/C/messages/3", "spaces/C", "Cy", "budget call", 10)});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    show();
    RowListView &list = *view->results()->list();
    // The position is worked out at each call, so a release after the list has changed aims at
    // whatever row stands there by then.
    const auto at = [&](int row, QPoint offset) { return list.visualRect(rows().index(row)).topLeft() + offset; };
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at(1, {40, 20}));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at(2, {40, 20}));
    // Starts on the header, which opens nothing, and ends on the load more button; the release
    // alone must not trigger it.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at(0, {40, 20}));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at(rowOf(Kind::loadMore), {40, 25}));
    // Nor one whose message changed under the press.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at(1, {40, 20}));
    // Row 1 stays under the pointer but now holds message 4 instead of message 1, so comparing row
    // numbers between press and release would not be enough.
    model->setCachedResults({found("spaces/A/messages/4", "spaces/A", "Ann", "budget again", 100), second});
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at(1, {40, 20}));
    // Gives a wrongly started fetch or search the chance to appear before the checks below expect
    // none.
    runPendingEvents();
    EXPECT_FALSE(model->selectedSearchMessage());
    EXPECT_TRUE(google->messageRequests.isEmpty());
    EXPECT_TRUE(google->searchCalls.isEmpty());
    EXPECT_TRUE(view->queryField()->hasFocus()) << "a click leaves the keys in the query";
}

TEST_F(Search, OpenThreadAndReplyLeavesTheSearchThenSelectsThenOpensTheThread) {
    const ChatMessage hit = found("spaces/B/messages/1", "spaces/B", "Bo", "budget", 1);
    model->setCachedResults({hit});
    // The selection is set directly, so the context pane is open from the start and no fetch takes
    // place.
    model->setSelectedSearchMessage(hit);
    show();
    // Set before the click so that the selection stops halfway, with the thread still to come.
    selectGate = Gate();
    QTest::mouseClick(view->context()->openThreadButton(), Qt::LeftButton);
    EXPECT_FALSE(model->searchVisible());
    // The missing "(search shown)" suffix proves that the search was hidden before the selection
    // began, and the single entry that the thread waits for the selection to finish.
    EXPECT_EQ(steps, QStringList{"select spaces/B"});
    selectGate->open();
    ASSERT_TRUE(waitUntil([&] { return steps.size() == 2; }));
    EXPECT_EQ(steps.last(), QStringLiteral("thread spaces/B/messages/1"));
    EXPECT_EQ(model->selectedSearchMessage(), hit) << "kept for the next time";
}

TEST_F(Search, TheConversationListFiltersAndChoosingRestartsTheSearch) {
    show();
    QTest::keyClicks(view->queryField(), QStringLiteral("budget"));
    SearchFilterBar &filters = *view->filters();
    EXPECT_EQ(filters.conversationButton()->text(), QStringLiteral("All conversations"));
    QTest::mouseClick(filters.conversationButton(), Qt::LeftButton);
    SearchPickerPopup &picker = *filters.conversationPicker();
    ASSERT_TRUE(picker.isVisible());
    // One row for all conversations and one for each of the three in the model.
    EXPECT_EQ(picker.rows().rowCount(), 4);
    EXPECT_EQ(picker.rows().titleAt(2), QStringLiteral("Budget & plans")) << "titles as they are, & included";
    EXPECT_TRUE(picker.rows().isCurrent(0));

    QTest::keyClicks(picker.field(), QStringLiteral("co"));
    // Of the three titles only "Coffee" contains "co"; the row for all conversations stays in
    // place whatever is typed, so the match is at row 1.
    ASSERT_EQ(picker.rows().rowCount(), 2);
    EXPECT_EQ(picker.rows().titleAt(1), QStringLiteral("Coffee"));
    // The token is taken before the choice, because a restart replaces the task; the old token is
    // then the only way to see that the earlier search was cancelled.
    const CancelToken before = model->searchTask ? model->searchTask->token() : CancelToken::none();
    // Return takes the match and not row 0, so typing part of a title and pressing Return is
    // enough to choose it.
    QTest::keyClick(picker.field(), Qt::Key_Return);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(model->searchSpace(), QStringLiteral("spaces/C"));
    EXPECT_EQ(filters.conversationButton()->text(), QStringLiteral("Coffee"));
    EXPECT_TRUE(before.isCancelled());

    // "All conversations" restarts the search even when nothing changes.
    model->setSearchSpace(std::nullopt);
    const CancelToken running = model->searchTask->token();
    filters.openConversationPicker();
    // Return straight after opening confirms the current choice, which is already all
    // conversations. The scope stays empty, yet the running search must be cancelled and started
    // again.
    QTest::keyClick(picker.field(), Qt::Key_Return);
    EXPECT_FALSE(model->searchSpace());
    EXPECT_TRUE(running.isCancelled());

    // A scope the list does not hold still filters; the button says all.
    model->setSearchSpace(QStringLiteral("spaces/gone"));
    EXPECT_EQ(filters.conversationButton()->text(), QStringLiteral("All conversations"));
    filters.openConversationPicker();
    // No row is marked, not even the one for all conversations, since the model does still hold a
    // scope. Escape then closes the list without touching that scope.
    EXPECT_FALSE(picker.rows().isCurrent(0));
    QTest::keyClick(picker.field(), Qt::Key_Escape);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(model->searchFilter().spaceID, QStringLiteral("spaces/gone"));
}

TEST_F(Search, TheSenderListOffersThePeopleInReachAndAnUnknownSenderReadsAnyone) {
    model->setCachedResults({found("spaces/B/messages/1", "spaces/B", "Bo", "budget", 1)});
    show();
    SearchFilterBar &filters = *view->filters();
    EXPECT_EQ(filters.senderButton()->text(), QStringLiteral("Anyone"));
    filters.openSenderPicker();
    SearchPickerPopup &picker = *filters.senderPicker();
    // Anyone comes first, then Bo, known from the cached result, and Cy, from the avatar members
    // of conversation A.
    ASSERT_EQ(picker.rows().rowCount(), 3);
    EXPECT_EQ(picker.rows().titleAt(1), QStringLiteral("Bo"));
    EXPECT_EQ(picker.rows().titleAt(2), QStringLiteral("Cy"));
    // Two steps down from Anyone pass Bo and reach Cy.
    QTest::keyClick(picker.field(), Qt::Key_Down);
    QTest::keyClick(picker.field(), Qt::Key_Down);
    QTest::keyClick(picker.field(), Qt::Key_Return);
    EXPECT_EQ(model->searchSender(), QStringLiteral("users/cy"));
    EXPECT_EQ(filters.senderButton()->text(), QStringLiteral("Cy"));
    // A conversation edited in place renames the writer; the title follows.
    model->editConversation(0, [](Conversation &design) { (*design.avatarMembers)[0].name = QStringLiteral("Cyra"); });
    EXPECT_EQ(filters.senderButton()->text(), QStringLiteral("Cyra"));

    // The title falls back because no person in reach has this ID, while the filter keeps the ID
    // and goes on using it.
    model->setSearchSender(QStringLiteral("users/stranger"));
    EXPECT_EQ(filters.senderButton()->text(), QStringLiteral("Anyone"));
    EXPECT_EQ(model->searchFilter().senderID, QStringLiteral("users/stranger"));
}

TEST_F(Search, TheSwitchesAndDatesWriteTheModel) {
    show();
    SearchFilterBar &filters = *view->filters();
    QTest::mouseClick(filters.hasFileButton(), Qt::LeftButton);
    QTest::mouseClick(filters.hasLinkButton(), Qt::LeftButton);
    EXPECT_TRUE(model->searchAttachments());
    EXPECT_TRUE(model->searchLinks());
    QTest::mouseClick(filters.hasLinkButton(), Qt::LeftButton);
    EXPECT_FALSE(model->searchLinks());

    EXPECT_FALSE(filters.afterDate()->isVisible());
    QTest::mouseClick(filters.afterButton(), Qt::LeftButton);
    QTest::mouseClick(filters.beforeButton(), Qt::LeftButton);
    // Today comes from the test's clock and not from the machine's, and is read in local time
    // because the bounds are local days.
    const QDate today = clock.wallNow().toDateTime().toLocalTime().date();
    ASSERT_TRUE(model->searchAfter() && model->searchBefore());
    // 604,800 seconds are seven days of 24 hours; the moment that far back is then cut to the
    // start of its local day. At noon on 12 June that gives 5 June, 00:00.
    EXPECT_EQ(model->searchAfter()->toDateTime().toLocalTime(),
              clock.wallNow().addingSeconds(-604'800).toDateTime().toLocalTime().date().startOfDay());
    EXPECT_EQ(model->searchBefore()->toDateTime().toLocalTime(), today.addDays(1).startOfDay());
    EXPECT_TRUE(filters.afterDate()->isVisible());
    EXPECT_EQ(filters.beforeDate()->date(), today.addDays(1));

    // Setting the date in the field writes to the model as well; the bound stays at the start of
    // the day, and the switch stays on.
    filters.afterDate()->setDate(QDate(2024, 2, 29));
    EXPECT_EQ(model->searchAfter()->toDateTime().toLocalTime(), QDate(2024, 2, 29).startOfDay());
    EXPECT_TRUE(filters.afterButton()->isChecked());

    // Switching a date off removes the bound from the model and hides its field, so no stale date
    // goes on filtering.
    QTest::mouseClick(filters.beforeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->searchBefore());
    EXPECT_FALSE(filters.beforeDate()->isVisible());
}

// A switch that is on must never look like one that is off: "Has file" on, "Has link" off.
TEST_F(Search, ASwitchedOnFilterLooksOnInLightAndDark) {
    // Set before the view is built, so the button must take its checked state from the model and
    // not from a click.
    model->setSearchAttachments(true);
    show();
    SearchFilterBar &filters = *view->filters();
    ASSERT_TRUE(filters.hasFileButton()->isChecked());
    ASSERT_FALSE(filters.hasLinkButton()->isChecked());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The override and the palette are changed together and the events run before the grab, so
        // that the pixels read below belong to the new appearance.
        setAppearanceOverride(*view, appearance);
        view->setPalette(appearancePalette(suffix, QApplication::palette()));
        runPendingEvents();
        saveScreenshot(filters, QStringLiteral("search-filters-has-file-on-") + suffix);
        // Both buttons are grabbed under the same appearance, so the one that is off serves as the
        // comparison for the one that is on.
        const QImage on = filters.hasFileButton()->grab().toImage();
        const QImage off = filters.hasLinkButton()->grab().toImage();
        // Inside the frame, left of the text.
        const QColor onFill = on.pixelColor(4, on.height() / 2);
        const QColor offFill = off.pixelColor(4, off.height() / 2);
        // The fill is compared with the theme's accent for this appearance and not with a fixed
        // colour, so a change of theme does not break the test.
        EXPECT_TRUE(nearColour(onFill, AppThemeManager::shared().tokens().accent.resolved(appearance)))
            << suffix.toStdString() << " " << onFill.name().toStdString();
        EXPECT_FALSE(nearColour(offFill, onFill)) << suffix.toStdString() << " " << offFill.name().toStdString();
    }
}

TEST_F(Search, TheBackButtonLeavesAndKeepsEverything) {
    // The text holds both the word and a link, because the search below runs with the link filter
    // on and would otherwise leave the message out.
    cache(found("spaces/B/messages/1", "spaces/B", "Bo", "budget https://example.com/plan", 1));
    model->setSearchText(QStringLiteral("budget"));
    model->setSearchLinks(true);
    show();
    // The search must be over before its results are counted; otherwise the count after the back
    // button could differ for reasons of its own.
    settleSearch();
    ASSERT_EQ(model->cachedResults().size(), 1);
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    EXPECT_FALSE(model->searchVisible());
    EXPECT_EQ(model->searchText(), QStringLiteral("budget"));
    EXPECT_TRUE(model->searchLinks());
    EXPECT_EQ(model->cachedResults().size(), 1);
}

// Pictures for a person to look at, with one pixel fact: the screen stands on the theme's canvas.
TEST_F(Search, ScreenshotsOfItsStatesInLightAndDark) {
    model->setSearchText(QStringLiteral("budget"));
    // One short text and one long enough to be cut, so the picture shows both row shapes.
    model->setCachedResults(
        {found("spaces/A/messages/1", "spaces/A", "Ann", "Budget draft for Q3 is ready for review", 300),
         found("spaces/B/messages/2", "spaces/B", "Bo",
               "A longer message about the budget that wraps over more than three lines in a narrow column, so that "
               "its last line ends with an ellipsis and the row keeps its height whatever the text holds.",
               200)});
    // Adds two odd cases: a conversation outside the model's list and a text with a line break.
    model->setRemoteResults({found("spaces/Z/messages/3", "spaces/Z", "Zed", "budget\nsecond line", 100)});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    model->setRemoteSearchState(QStringLiteral("More results available"));
    // An error and a further page are set at once, so one picture holds all the parts of the
    // Google section.
    model->setRemoteSearchError(QStringLiteral("Network unavailable. Check your connection."));
    model->setSelectedSearchMessage(model->cachedResults().first());
    show({1100, 760});
    const auto shoot = [&](const QString &state) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            setAppearanceOverride(*view, appearance);
            view->setPalette(appearancePalette(suffix, QApplication::palette()));
            runPendingEvents();
            const QImage image = saveScreenshot(*view, QStringLiteral("search-") + state + u'-' + suffix);
            // The pixel lies 2 in from the left and 3 up from the bottom edge, where the canvas
            // should show and no content covers it.
            EXPECT_TRUE(nearColour(image.pixelColor(2, image.height() - 3),
                                   AppThemeManager::shared().tokens().canvas.resolved(appearance)))
                << state.toStdString() << " " << suffix.toStdString();
        }
    };
    shoot(QStringLiteral("results"));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        setAppearanceOverride(*view, appearance);
        view->setPalette(appearancePalette(suffix, QApplication::palette()));
        // The list is opened anew for each appearance and hidden again afterwards. It is saved
        // from its own widget, separately from the view's picture.
        view->filters()->openConversationPicker();
        runPendingEvents();
        saveScreenshot(*view->filters()->conversationPicker(), QStringLiteral("search-conversation-list-") + suffix);
        view->filters()->conversationPicker()->hide();
    }
    // Everything set above is cleared in the same view, so the last pictures also show that no
    // row, error or open pane is left over from the results.
    model->setSelectedSearchMessage(std::nullopt);
    model->setCachedResults({});
    model->setRemoteResults({});
    model->setRemoteSearchError(std::nullopt);
    model->setRemoteSearchToken(std::nullopt);
    model->setSearchText(QString());
    shoot(QStringLiteral("empty"));
}

} // namespace
} // namespace orvane
