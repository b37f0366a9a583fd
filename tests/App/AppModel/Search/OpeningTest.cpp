/*
 * Tests opening the search screen and picking a result in it, on a model with a scripted service.
 * Opening sets the scope from the selected conversation and starts a search task; picking shows
 * the hit right away and then replaces it with the server's copy. Gates hold that lookup so a test
 * can pick another message or change the session before the answer arrives, and check that the
 * late answer is dropped.
 */
#include "../ModelTestSupport.h"
#include "SearchChatService.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class Opening : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        model->service = google;
    }
    std::unique_ptr<AppModel> model;
    std::shared_ptr<SearchChatService> google = std::make_shared<SearchChatService>();
};

ChatMessage withText(ChatMessage message, const QString &text) {
    message.text = text;
    return message;
}

TEST_F(Opening, OpenSearchScopesToTheSelectionAndKeepsTheQueryAndResults) {
    const struct {
        const char *name;
        std::optional<QString> selected;
        bool all;
        std::optional<QString> expectedSpace;
    } cases[] = {
        {"this conversation", QStringLiteral("spaces/A"), false, QStringLiteral("spaces/A")},
        {"this conversation, none selected", std::nullopt, false, std::nullopt},
        {"all conversations", QStringLiteral("spaces/A"), true, std::nullopt},
    };
    for (const auto &c : cases) {
        SetUp();
        model->setSelectedID(c.selected);
        // A leftover scope that each case must overwrite, even the one where nothing is selected
        // and the scope becomes empty.
        model->setSearchSpace(QStringLiteral("spaces/Z"));
        model->setSearchText(QStringLiteral("plan"));
        model->setCachedResults({message("spaces/Z/messages/1")});
        model->setSelectedSearchMessage(message("spaces/Z/messages/1"));
        model->openSearch(c.all);
        EXPECT_EQ(model->searchSpace(), c.expectedSpace) << c.name;
        EXPECT_TRUE(model->searchVisible()) << c.name;
        EXPECT_FALSE(model->selectedSearchMessage()) << c.name;
        EXPECT_EQ(model->searchText(), "plan") << c.name;
        EXPECT_EQ(model->cachedResults().size(), 1) << c.name << ": shown until the new search answers";
    }
}

TEST_F(Opening, OpeningAVisibleSearchRestartsItWithoutAnnouncingTheScreenAgain) {
    model->openSearch(true);
    ASSERT_TRUE(model->searchTask);
    // Taken before the second opening, which puts a new search in place of this one; the copied
    // token still sees the cancellation.
    const CancelToken first = model->searchTask->token();
    // Spied from here on, so the first opening's signal is not counted.
    const auto shown = spy(*model, &AppModel::searchVisibleChanged);
    model->setSelectedSearchMessage(message("spaces/A/messages/1"));
    model->openSearch(false);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_EQ(shown->count(), 0);
    EXPECT_FALSE(model->selectedSearchMessage());
}

TEST_F(Opening, APickedResultShowsAtOnceThenTheServersCopy) {
    const ChatMessage cached = message("spaces/A/messages/1", "spaces/A", "cached text");
    google->serverCopies.insert(cached.id, withText(cached, "server text"));
    const Gate gate;
    google->messageGates.insert(cached.id, gate);
    // Runs up to the gate before returning, so the next check sees the cached hit while the lookup
    // is held.
    Started<void> opening(model->openRemoteResult(cached));
    EXPECT_EQ(model->selectedSearchMessage(), cached);
    gate.open();
    opening.result();
    EXPECT_EQ(google->messageRequests, QStringList{cached.id});
    EXPECT_EQ(model->selectedSearchMessage()->text, "server text");
}

TEST_F(Opening, TheLaterPickWinsOverAnEarlierRefetch) {
    const ChatMessage first = message("spaces/A/messages/1");
    const ChatMessage second = message("spaces/A/messages/2");
    google->serverCopies.insert(first.id, withText(first, "first, fetched"));
    google->serverCopies.insert(second.id, withText(second, "second, fetched"));
    const Gate firstGate;
    google->messageGates.insert(first.id, firstGate);
    Started<void> openingFirst(model->openRemoteResult(first));
    // Runs to its end while the first lookup is held. When that one answers, the selection is
    // another message, so its copy is dropped.
    runTask(model->openRemoteResult(second));
    firstGate.open();
    openingFirst.result();
    EXPECT_EQ(model->selectedSearchMessage()->text, "second, fetched");
}

TEST_F(Opening, AFailedRefetchKeepsTheHitAndTellsTheUserInTheSameSessionOnly) {
    const ChatMessage hit = message("spaces/A/messages/1");
    google->messageFailure = ChatError::permission();
    runTask(model->openRemoteResult(hit));
    EXPECT_EQ(model->selectedSearchMessage(), hit);
    EXPECT_EQ(model->issue(), ChatError::permission().errorDescription());

    model->setIssue(std::nullopt);
    const Gate gate;
    google->messageGates.insert(hit.id, gate);
    // This lookup succeeds, so the changed session is the one reason left for ignoring its copy.
    google->messageFailure.reset();
    google->serverCopies.insert(hit.id, withText(hit, "from the old session"));
    Started<void> opening(model->openRemoteResult(hit));
    model->sessionVersion += 1;
    gate.open();
    opening.result();
    EXPECT_EQ(model->selectedSearchMessage(), hit);
    EXPECT_FALSE(model->issue());
}

TEST_F(Opening, WithoutABackEndPickingChangesNothing) {
    model->service.reset();
    // The hit is not shown even from the cache: the missing service is noticed before the
    // selection is set.
    runTask(model->openRemoteResult(message("spaces/A/messages/1")));
    EXPECT_FALSE(model->selectedSearchMessage());
}

} // namespace
