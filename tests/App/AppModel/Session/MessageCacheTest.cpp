/*
 * Covers two parts of AppModel: clearing the message cache of a running session, and building the
 * web address of a conversation. connect() bootstraps a session with two conversations and fills
 * the message, thread and result lists, so that a test can see what a purge empties and what it
 * leaves. The messages stay in place when the purge fails or when a sign-out begins during it. The
 * address tests need no session: they select a conversation or pass a message and read the result
 * from the URL opener or from googleChatWebAddress().
 */
#include "../SessionTestSupport.h"

#include "App/AppModel/Reactions/ReactionDetailsStore.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class MessageCache : public SessionTest {
protected:
    // A session showing kA's messages, with something in the thread and both result lists.
    void connect() {
        // The back end is filled before bootstrap(), which fetches the conversations, selects the
        // first and loads its messages.
        backEnd->pages.insert(QString(), page({kA, kB}));
        backEnd->history.insert(kA.id, {message(QStringLiteral("spaces/A/messages/1"), kA.id)});
        backEnd->history.insert(kB.id, {message(QStringLiteral("spaces/B/messages/1"), kB.id)});
        runTask(model->bootstrap());
        ASSERT_EQ(model->selectedID(), kA.id);
        ASSERT_EQ(model->messages().size(), 1);
        // Bootstrap leaves these three lists to other actions, so they are set by hand. The remote
        // result belongs to B, which shows that clearing is not limited to the open conversation.
        model->setThreadMessages({message(QStringLiteral("spaces/A/messages/2"), kA.id)});
        model->setCachedResults({message(QStringLiteral("spaces/A/messages/1"), kA.id)});
        model->setRemoteResults({message(QStringLiteral("spaces/B/messages/1"), kB.id)});
    }

    const Conversation kA = conversation(QStringLiteral("spaces/A"));
    const Conversation kB = conversation(QStringLiteral("spaces/B"));
};

class GoogleChatWeb : public ModelTest {};

} // namespace

TEST_F(MessageCache, ClearingEmptiesWhatCameFromTheCacheAndKeepsDraftsAndTheList) {
    connect();
    // Written for B while A is open, so the text is not in the model's composer and can later come
    // from the cache alone.
    const ChatDraft draft{ComposeTarget{QStringLiteral("users/1"), kB.id, std::nullopt}, QStringLiteral("half-written"),
                          std::nullopt, clock.wallNow()};
    runTask(model->repository->saveDraft(draft));
    // Reaction details hang on the cleared messages; a higher revision afterwards shows that they
    // were dropped or renewed too.
    const qint64 reactions = model->reactionDetails->revision();
    model->setIssue(QStringLiteral("an old problem"));

    runTask(model->clearMessageCache());
    EXPECT_EQ(model->status(), "Message cache cleared · drafts kept");
    EXPECT_TRUE(model->messages().isEmpty() && model->threadMessages().isEmpty());
    EXPECT_TRUE(model->cachedResults().isEmpty() && model->remoteResults().isEmpty());
    EXPECT_TRUE(model->timeline().rows().isEmpty());
    EXPECT_EQ(ids(model->conversations()), (QStringList{kA.id, kB.id}));
    EXPECT_EQ(model->selectedID(), kA.id);
    // A successful purge reports through the status line and leaves an unrelated issue standing.
    EXPECT_EQ(model->issue(), "an old problem");
    EXPECT_GT(model->reactionDetails->revision(), reactions);
    // A lease that outlived the purge would vouch for messages that are no longer stored.
    EXPECT_FALSE(runTask(model->repository->hasValidLease(kA.id, clock.wallNow())));

    model->setOnline(false);
    // Opening B reads its draft back from the cache that was just cleared, which proves that the
    // purge spared drafts.
    runTask(model->selectConversation(kB.id));
    EXPECT_EQ(model->draftText(), "half-written");
}

TEST_F(MessageCache, AFailedPurgeIsShownOnlyInItsOwnSession) {
    connect();
    // A destroyed cache refuses every data operation.
    runTask(model->repository->destroy());
    runTask(model->clearMessageCache());
    EXPECT_EQ(model->issue(), "The message cache could not be cleared.");
    EXPECT_EQ(model->messages().size(), 1) << "the lists stay";

    // Reset, so that the issue from the failed purge cannot be taken for a new one.
    model->setIssue(std::nullopt);
    model->repository.reset();
    runTask(model->clearMessageCache());
    EXPECT_FALSE(model->issue()) << "no cache: nothing happens";
}

TEST_F(MessageCache, ClearingDuringSignOutWritesNothingWhetherThePurgeWorksOrNot) {
    for (const bool purgeFails : {false, true}) {
        SCOPED_TRACE(purgeFails ? "failing purge" : "purge");
        // The pass before left its model signing out, and possibly with a destroyed cache. Model
        // and back end are made anew, and the service has to be in place before connect()
        // bootstraps on it.
        model = makeModel();
        backEnd = std::make_shared<FakeChatService>();
        model->service = backEnd;
        connect();
        if (purgeFails)
            runTask(model->repository->destroy());
        model->setStatus(QStringLiteral("before"));
        // Sign-out begins while the purge runs on the cache's thread.
        Started<void> clearing(model->clearMessageCache());
        // Set after the task has started, so the state changes between the call and the end of the
        // purge. The code that runs after the purge must check again before it writes.
        model->setSigningOut(true);
        clearing.result();
        EXPECT_EQ(model->status(), "before");
        EXPECT_FALSE(model->issue());
        // Even where the purge itself worked, the lists are left alone: emptying them is up to the
        // sign-out.
        EXPECT_EQ(model->messages().size(), 1);
    }
}

TEST_F(GoogleChatWeb, OpensTheConversationsLastIdSegmentAsOnePathSegment) {
    struct Row {
        const char *id;
        std::optional<QString> opened;
    };
    // A trailing slash is skipped, so "spaces/AAAA1234/" still gives AAAA1234. "." and ".." open
    // nothing, because a URL resolves them as path steps: /room/.. would end at the site's root.
    const QList<Row> rows{
        {"spaces/AAAA1234", QStringLiteral("https://chat.google.com/room/AAAA1234")},
        {"AAAA1234", QStringLiteral("https://chat.google.com/room/AAAA1234")},
        {"spaces/AAAA1234/", QStringLiteral("https://chat.google.com/room/AAAA1234")},
        // An id from a server cannot leave the room's path or add a query.
        {"spaces/a?b#c", QStringLiteral("https://chat.google.com/room/a%3Fb%23c")},
        {"spaces/a\\..\\b", QStringLiteral("https://chat.google.com/room/a%5C..%5Cb")},
        {"spaces/..", std::nullopt},
        {"spaces/.", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    auto model = makeModel();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        // The opener's list grows over all rows, so each row compares with the count before its
        // own call.
        const qsizetype before = urlOpener.openedUrls().size();
        model->setSelectedID(QString::fromUtf8(row.id));
        model->openInGoogleChat();
        if (row.opened) {
            ASSERT_EQ(urlOpener.openedUrls().size(), before + 1);
            // Fully encoded, so the escapes themselves are compared: "a?b#c" must arrive as
            // a%3Fb%23c, not as a query and a fragment.
            EXPECT_EQ(urlOpener.openedUrls().constLast().toString(QUrl::FullyEncoded), *row.opened);
        } else {
            EXPECT_EQ(urlOpener.openedUrls().size(), before);
        }
    }
}

TEST_F(GoogleChatWeb, AMessageOpensItsOwnConversationNotItsThreadAndTheOriginIsASetting) {
    auto model = makeModel();
    // A selection different from the message's conversation, so the test can tell which of the two
    // was used.
    model->setSelectedID(QStringLiteral("spaces/SELECTED"));
    ChatMessage reply = message(QStringLiteral("spaces/OTHER/messages/9"), QStringLiteral("spaces/OTHER"));
    // The thread is set to show that it does not enter the address: the result is /room/OTHER,
    // without T.
    reply.threadID = QStringLiteral("spaces/OTHER/threads/T");
    model->openInGoogleChat(reply);
    EXPECT_EQ(urlOpener.openedUrls().constLast(), QUrl("https://chat.google.com/room/OTHER"));

    model->setSelectedID(std::nullopt);
    model->openInGoogleChat();
    EXPECT_EQ(urlOpener.openedUrls().size(), 1) << "nothing selected, nothing given";

    struct Row {
        const char *setting;
        const char *origin;
    };
    // A setting counts only as a bare https origin. A single trailing slash is dropped, so the
    // address does not become "//room". Another scheme, a port, a user name or a path makes the
    // default apply in full; no part of the setting is kept.
    const QList<Row> rows{
        {"https://chat.example.com", "https://chat.example.com"},
        {"https://chat.example.com/", "https://chat.example.com"},
        {"http://chat.example.com", "https://chat.google.com"},
        {"https://chat.example.com:8443", "https://chat.google.com"},
        {"https://user@chat.example.com", "https://chat.google.com"},
        {"https://chat.example.com/somewhere", "https://chat.google.com"},
        {"not a url", "https://chat.google.com"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setting);
        // The same model is used for all rows, so the setting must be read at each call and not
        // once when the model is made.
        defaults->setString(QString::fromLatin1(AppModel::kGoogleChatWebOriginKey), QString::fromUtf8(row.setting));
        EXPECT_EQ(model->googleChatWebAddress(QStringLiteral("spaces/X")),
                  QUrl(QString::fromUtf8(row.origin) + QStringLiteral("/room/X")));
    }
}
