/*
 * Tests the search that AppModel sends to the server: what a first page clears, how a further page
 * is merged, and which answers are dropped. searchGoogle(false) starts a new search and
 * searchGoogle(true) asks for more with the token kept from the last page. A gate in the scripted
 * service holds a request so that a test can edit the query, start a session or begin signing out
 * before the answer comes. A set searching flag makes the next search return without a request, so
 * several tests check who clears it.
 */
#include "../SessionTestSupport.h"
#include "SearchChatService.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// The time decides the place in a merged list, so the tests give it explicitly.
ChatMessage hit(const QString &id, double createdAt, const QString &text = QStringLiteral("hello")) {
    ChatMessage found = message(id, QStringLiteral("spaces/A"), text);
    found.createdAt = Timestamp{createdAt};
    return found;
}

QStringList messageIDs(const QList<ChatMessage> &messages) {
    QStringList result;
    for (const ChatMessage &message : messages)
        result.append(message.id);
    return result;
}

class ServerSearch : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        model->service = google;
        model->setSearchText(QStringLiteral("budget"));
    }
    std::shared_ptr<SearchChatService> google = std::make_shared<SearchChatService>();
};

TEST_F(ServerSearch, PagesShowInTheServersOrderAndTheStateSaysWhetherMoreExist) {
    // The older message comes first on purpose: 100 before 300 must stay that way, as a first page
    // is not sorted.
    google->searchPages.insert(QString(), {{hit("spaces/A/messages/1", 100), hit("spaces/A/messages/2", 300)},
                                           QStringLiteral("p2")});
    model->setRemoteResults({hit("spaces/A/messages/old", 1)});
    model->setRemoteSearchToken(QStringLiteral("stale"));
    model->setRemoteSearchError(QStringLiteral("an earlier failure"));
    const Gate gate;
    google->searchGate = gate;

    // A new search clears the old results, token and error before it waits for the answer.
    Started<void> search(model->searchGoogle(false));
    EXPECT_TRUE(model->searchingGoogle());
    EXPECT_FALSE(model->remoteSearchError());
    EXPECT_TRUE(model->remoteResults().isEmpty());
    EXPECT_FALSE(model->remoteSearchToken());
    EXPECT_EQ(model->remoteSearchState(), "Press Return to search Google") << "kept while the request runs";
    ASSERT_EQ(google->searchCalls.size(), 1);
    EXPECT_EQ(google->searchCalls.first().filter, model->searchFilter());
    EXPECT_FALSE(google->searchCalls.first().pageToken);

    gate.open();
    search.result();
    EXPECT_EQ(messageIDs(model->remoteResults()), (QStringList{"spaces/A/messages/1", "spaces/A/messages/2"}));
    EXPECT_EQ(model->remoteSearchToken(), "p2");
    EXPECT_EQ(model->remoteSearchState(), "More results available");
    EXPECT_FALSE(model->searchingGoogle());

    google->searchPages.insert(QStringLiteral("p2"), {{hit("spaces/A/messages/0", 50)}, std::nullopt});
    // The gate is still set on the service, but once opened it lets this call pass. Two hits and
    // one more make three.
    runTask(model->searchGoogle(true));
    EXPECT_EQ(google->searchCalls.last().pageToken, "p2");
    EXPECT_EQ(model->remoteResults().size(), 3);
    EXPECT_FALSE(model->remoteSearchToken());
    EXPECT_EQ(model->remoteSearchState(), "Search complete · Google coverage applies");
}

// The first page and the cache list newest first; a further page must not turn the list around.
TEST_F(ServerSearch, LoadMoreKeepsTheListNewestFirstAndThePagesCopyWins) {
    model->setRemoteResults({hit("spaces/A/messages/9", 900), hit("spaces/A/messages/5", 500, "old text")});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    google->searchPages.insert(QStringLiteral("p2"), {{hit("spaces/A/messages/5", 500, "edited"),
                                                       hit("spaces/A/messages/b", 400), hit("spaces/A/messages/a", 400),
                                                       hit("spaces/A/messages/1", 100)},
                                                      QStringLiteral("p3")});
    runTask(model->searchGoogle(true));
    // By time the order is 900, 500, 400, 400, 100. The two at 400 are settled by ID, a before b,
    // although the page had them the other way round, and messages/5 appears once with the page's
    // text.
    EXPECT_EQ(messageIDs(model->remoteResults()), (QStringList{"spaces/A/messages/9", "spaces/A/messages/5",
                                                        "spaces/A/messages/a", "spaces/A/messages/b",
                                                        "spaces/A/messages/1"}));
    EXPECT_EQ(model->remoteResults().at(1).text, "edited");
    EXPECT_EQ(model->remoteSearchToken(), "p3");
}

TEST_F(ServerSearch, LoadMoreWithoutATokenAsksForTheFirstPageAgainAndMergesIt) {
    model->setRemoteResults({hit("spaces/A/messages/2", 200)});
    google->searchPages.insert(QString(), {{hit("spaces/A/messages/3", 300), hit("spaces/A/messages/2", 200)}, {}});
    // Asking for more does not clear the list, so the page is merged: 3 at time 300 goes ahead of
    // 2 at 200, and 2, being in both, is listed once.
    runTask(model->searchGoogle(true));
    EXPECT_FALSE(google->searchCalls.first().pageToken);
    EXPECT_EQ(messageIDs(model->remoteResults()), (QStringList{"spaces/A/messages/3", "spaces/A/messages/2"}));
}

TEST_F(ServerSearch, NoBackEndOfflineOrASearchUnderWayChangesNothing) {
    const struct {
        const char *name;
        std::function<void()> arrange;
    } cases[] = {
        {"no back end", [&] { model->service.reset(); }},
        {"offline", [&] { model->setOnline(false); }},
        {"a search under way", [&] { model->setSearchingGoogle(true); }},
    };
    for (const auto &c : cases) {
        SetUp();
        model->setRemoteResults({hit("spaces/A/messages/1", 1)});
        c.arrange();
        runTask(model->searchGoogle(false));
        // google is shared by the cases, so a request sent in one would also fail the ones after
        // it. The kept result shows that the guard comes before the clearing.
        EXPECT_TRUE(google->searchCalls.isEmpty()) << c.name;
        EXPECT_EQ(model->remoteResults().size(), 1) << c.name;
    }
}

TEST_F(ServerSearch, APageForAnEditedQueryIsDroppedAndTheSearchEnds) {
    google->searchPages.insert(QString(), {{hit("spaces/A/messages/1", 1)}, QStringLiteral("p2")});
    const Gate gate;
    google->searchGate = gate;
    Started<void> search(model->searchGoogle(false));
    // The query no longer matches the one that was sent, so its page must not be shown under the
    // new text.
    model->setSearchText(QStringLiteral("budget 2025"));
    gate.open();
    search.result();
    EXPECT_TRUE(model->remoteResults().isEmpty());
    EXPECT_FALSE(model->remoteSearchToken());
    EXPECT_EQ(model->remoteSearchState(), "Press Return to search Google");
    // The flag is cleared even though the page is dropped; otherwise the next search would be
    // refused.
    EXPECT_FALSE(model->searchingGoogle());
}

TEST_F(ServerSearch, AFailureShowsItsTextEvenForAnEditedQueryAndLeavesANewSearchEmpty) {
    model->setRemoteResults({hit("spaces/A/messages/1", 1)});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    google->searchFailure = ChatError::invalidInput(
        QStringLiteral("Search requires criteria and supports at most 1,000 characters."));
    const Gate gate;
    google->searchGate = gate;
    Started<void> search(model->searchGoogle(false));
    // Unlike a page, a failure is reported even when the query has changed since.
    model->setSearchText(QStringLiteral("edited"));
    gate.open();
    search.result();
    EXPECT_EQ(model->remoteSearchError(), "Search requires criteria and supports at most 1,000 characters.");
    EXPECT_EQ(model->remoteSearchState(), "Search failed");
    EXPECT_TRUE(model->remoteResults().isEmpty());
    EXPECT_FALSE(model->remoteSearchToken());
    EXPECT_FALSE(model->searchingGoogle());

    // A failed further page keeps what was shown.
    model->setRemoteResults({hit("spaces/A/messages/1", 1)});
    model->setRemoteSearchToken(QStringLiteral("p2"));
    google->searchGate.reset();
    google->searchFailure = ChatError::network();
    runTask(model->searchGoogle(true));
    EXPECT_EQ(model->remoteResults().size(), 1);
    // With the token kept, asking for more again requests the same page.
    EXPECT_EQ(model->remoteSearchToken(), "p2");
    EXPECT_EQ(model->remoteSearchState(), "Search failed");
}

// A new session while a search is out: before the mend, the flag stayed set and every later
// search returned at once.
TEST_F(ServerSearch, ANewSessionEndsTheOutstandingSearchAndDropsItsAnswer) {
    const struct {
        const char *name;
        std::function<void()> startSession;
    } sessions[] = {
        {"a bootstrap",
         [&] {
             // google supports search and single messages alone, so the bootstrap runs on backEnd
             // with an empty list of conversations. google is put back for the search at the end
             // of the test.
             backEnd->pages.insert(QString(), Page<Conversation>{});
             model->service = backEnd;
             runTask(model->bootstrap());
             model->service = google;
         }},
        {"a sign-in", [&] { Started<void>(model->signIn()).result(); }},
    };
    for (const auto &s : sessions) {
        SetUp();
        google->searchPages.insert(QString(), {{hit("spaces/A/messages/1", 1)}, {}});
        const Gate gate;
        google->searchGate = gate;
        Started<void> oldSearch(model->searchGoogle(false));
        ASSERT_TRUE(model->searchingGoogle());

        s.startSession();
        // Checked while the old request is still held, so it is the new session that cleared the
        // flag and not the old search ending.
        EXPECT_FALSE(model->searchingGoogle()) << s.name;
        gate.open();
        oldSearch.result();
        EXPECT_TRUE(model->remoteResults().isEmpty()) << s.name << ": the old answer is dropped";
        EXPECT_EQ(model->remoteSearchState(), "Press Return to search Google") << s.name;

        google->searchGate.reset();
        // The same page is now accepted, so above it was dropped for its session and not for its
        // content.
        runTask(model->searchGoogle(false));
        EXPECT_EQ(model->remoteResults().size(), 1) << s.name << ": searching works again";
    }
}

TEST_F(ServerSearch, AFailureAfterSignOutBeganIsDropped) {
    google->searchFailure = ChatError::network();
    const Gate gate;
    google->searchGate = gate;
    Started<void> search(model->searchGoogle(false));
    // Signing out makes the session stale, so the search ends without showing its error and
    // without touching the flag.
    model->setSigningOut(true);
    gate.open();
    search.result();
    EXPECT_FALSE(model->remoteSearchError());
    EXPECT_EQ(model->remoteSearchState(), "Press Return to search Google");
    EXPECT_TRUE(model->searchingGoogle()) << "sign-out resets it with the rest";
}

} // namespace
