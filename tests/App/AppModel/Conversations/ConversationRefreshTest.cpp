/*
 * Exercises the refresh that brings the model's conversation list and its cache in line with what
 * the server lists, and the creation of new conversations. A test puts the same starting list into
 * model and cache, scripts the server's pages, runs the refresh and compares both stores. Much of
 * it concerns timing: changes made while a refresh is waiting must survive it, and a refresh
 * overtaken by a new session or a sign-out must leave everything as it was. The creation tests
 * build on the same fixture, because a conversation created here has to outlast refreshes that do
 * not list it yet.
 */
#include "../ConversationTestSupport.h"

#include "Platform/CancelToken.h"

#include <QTimer>

#include <functional>
#include <string>

namespace orvane::modeltest {
namespace {

// The title is the last part of the id, so "spaces/A" is titled "A".
QList<Conversation> conversations(const QStringList &ids) {
    QList<Conversation> list;
    for (const QString &id : ids)
        list.append(conversation(id, id.section(u'/', -1)));
    return list;
}

QStringList idsOf(const QList<Conversation> &list) {
    QStringList ids;
    for (const Conversation &conversation : list)
        ids.append(conversation.id);
    return ids;
}

// A session over the scripted back end (as the demo, without Google's extras) and a real cache,
// holding the list `held` and its messages.
class ConversationRefreshTest : public ConversationTest {
protected:
    void SetUp() override {
        startSession(false);
        model->setAccount(account());
    }

    // The wait covers both cases: no naming task was ever started, or the one that was has
    // finished.
    void TearDown() override {
        // A replacement selection names its members in the background; it ends with the test.
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }

    // Gives the model and the cache the same list, then one cached message per conversation. The
    // conversations are saved before their messages. Tests that loop over cases call this again to
    // restore the starting state.
    void hold(const QStringList &ids) {
        model->setConversations(conversations(ids));
        runTask(model->repository->saveConversations(conversations(ids)));
        for (const QString &id : ids)
            cacheMessages(id, {message(id + "/messages/1", id)});
    }

    // The server lists `ids` on one page.
    void serverLists(const QStringList &ids) {
        // The page stored under QString() answers the request without a token; having no next
        // token, it is also the last.
        chat->conversationPages.insert(QString(), Page<Conversation>{conversations(ids), std::nullopt});
    }

    // The session version is taken at the moment of the call. The refresh compares against it
    // later and is cancelled if the model has moved on.
    void refresh() { runTask(model->refreshConversationList(model->repository, model->sessionVersion)); }

    QStringList cachedIDs() { return idsOf(runTask(model->repository->conversations())); }
    bool cacheHoldsMessagesOf(const QString &id) {
        return !runTask(model->repository->messages(id, std::nullopt)).isEmpty();
    }
};

TEST_F(ConversationRefreshTest, EveryPageIsFetchedAndARepeatedTokenEndsTheRefreshWithoutAChange) {
    hold({"spaces/A", "spaces/B"});
    // The pages chain by token: the first leads to t1, t1 to t2, and t2 ends the list. B is on
    // none of them and so counts as vanished.
    chat->conversationPages.insert(QString(), {conversations({"spaces/A"}), "t1"});
    chat->conversationPages.insert("t1", {conversations({"spaces/C"}), "t2"});
    chat->conversationPages.insert("t2", {conversations({"spaces/D"}), std::nullopt});
    refresh();
    EXPECT_EQ(chat->conversationPageRequests, (QList<std::optional<QString>>{std::nullopt, "t1", "t2"}));
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/A", "spaces/C", "spaces/D"}));
    EXPECT_EQ(cachedIDs().size(), 3);

    EXPECT_FALSE(cachedIDs().contains("spaces/B"));

    // The third page leads back to the second: D, listed on no page now, is not forgotten.
    chat->conversationPageRequests.clear();
    chat->conversationPages.insert("t2", {conversations({"spaces/E"}), "t1"});
    EXPECT_EQ(runTaskExpecting<ChatError>(model->refreshConversationList(model->repository, model->sessionVersion)),
              ChatError::invalidInput("Repeated conversation page"));
    // The token t1 is recognised as already used before it is requested again, so there are three
    // requests and not four. An incomplete list proves nothing about what vanished, so D stays and
    // E, though fetched, is not taken over.
    EXPECT_EQ(chat->conversationPageRequests.size(), 3);
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/A", "spaces/C", "spaces/D"}));
    EXPECT_TRUE(cachedIDs().contains("spaces/D"));
}

TEST_F(ConversationRefreshTest, VanishedConversationsAreForgottenAndTheRestStored) {
    hold({"spaces/A", "spaces/B", "spaces/C", "spaces/D", "spaces/E"});
    model->setSelectedID("spaces/A");
    model->setStatus("Connected");
    // One search result from a conversation that will vanish and one from a survivor, so that the
    // filtering of results can be told apart from clearing them.
    model->setCachedResults({message("spaces/B/messages/1", "spaces/B"), message("spaces/A/messages/1")});
    model->membersCache.insert("spaces/A", {});
    serverLists({"spaces/E", "spaces/A", "spaces/C"});

    refresh();

    // The order is the server's, not the one held before.
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/E", "spaces/A", "spaces/C"}));
    EXPECT_EQ(cachedIDs().size(), 3);
    for (const QString &gone : QStringList{"spaces/B", "spaces/D"}) {
        EXPECT_FALSE(cachedIDs().contains(gone)) << gone.toStdString();
        // Asking the cache for a forgotten conversation's messages is an error, not an empty
        // answer.
        EXPECT_EQ(runTaskExpecting<StorageError>(model->repository->messages(gone, std::nullopt)),
                  StorageError::expiredLease());
    }
    EXPECT_TRUE(cacheHoldsMessagesOf("spaces/C"));
    EXPECT_EQ(ids(model->cachedResults()), QStringList{"spaces/A/messages/1"});
    EXPECT_EQ(model->selectedID(), "spaces/A");
    EXPECT_EQ(model->status(), "Connected");
    EXPECT_EQ(model->lastReconciliation, clock.wallNow());
    // The member cache is emptied as a whole, even for A, which is still listed.
    EXPECT_TRUE(model->membersCache.isEmpty());
}

TEST_F(ConversationRefreshTest, AVanishedSelectionMovesToTheNextSurvivorAfterItThenWrapsAround) {
    struct Case {
        const char *name;
        QStringList listed;
        std::optional<QString> replacement;
    };
    // C, the third of five, is selected and vanishes. The search runs through the old order from
    // there: D, E, then A, B. In the third case the server lists B before A, yet A is chosen,
    // because the old order decides and not the new one.
    const QList<Case> cases{
        {"the next one", {"spaces/A", "spaces/B", "spaces/D", "spaces/E"}, "spaces/D"},
        {"the one after", {"spaces/A", "spaces/B", "spaces/E"}, "spaces/E"},
        {"wrapping to the first", {"spaces/B", "spaces/A"}, "spaces/A"},
        {"wrapping to the second", {"spaces/B"}, "spaces/B"},
        {"nobody left", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hold({"spaces/A", "spaces/B", "spaces/C", "spaces/D", "spaces/E"});
        model->setSelectedID("spaces/C");
        model->setMessages({message("spaces/C/messages/1", "spaces/C")});
        model->setThread(message("spaces/C/messages/1", "spaces/C"));
        model->setMembers({ChatMember{"users/2", "Bo", std::nullopt, std::nullopt, std::nullopt}});
        serverLists(c.listed);

        refresh();

        EXPECT_EQ(model->selectedID(), c.replacement);
        EXPECT_FALSE(model->thread());
        EXPECT_EQ(model->status(), "That conversation is no longer available");
        // With a replacement selected, messages and members belong to that conversation; only
        // without one must both be empty.
        if (!c.replacement) {
            EXPECT_TRUE(model->messages().isEmpty());
            EXPECT_TRUE(model->members().isEmpty());
        }
        // The replacement's members are named in the background. That must end before the next
        // case sets up its own state.
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }
    // A list of one holds no other conversation to move to.
    EXPECT_EQ(AppModel::nextSurvivingConversation(0, {"x"}, {"x"}), std::nullopt);
}

TEST_F(ConversationRefreshTest, AConversationCreatedHereStaysAheadUntilTheServerListsIt) {
    hold({"spaces/A", "spaces/B"});
    // As long as the id is remembered, the refresh does not treat its absence from the server's
    // list as a disappearance.
    model->rememberUnlistedConversation("spaces/new");
    model->setConversations(conversations({"spaces/new", "spaces/A", "spaces/B"}));
    serverLists({"spaces/A", "spaces/B"});
    refresh();
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/new", "spaces/A", "spaces/B"}));
    EXPECT_TRUE(cachedIDs().contains("spaces/new"));

    // Now the server lists it, so it is no longer remembered and the stored setting becomes empty.
    // From here on it would vanish like any other, as B does in this refresh.
    serverLists({"spaces/new", "spaces/A"});
    refresh();
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/new", "spaces/A"}));
    EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), QString());
}

TEST_F(ConversationRefreshTest, ChangesMadeWhileTheListIsSavedSurvive) {
    hold({"spaces/A", "spaces/B"});
    serverLists({"spaces/A"});
    // Starred while the refresh waits for the cache: after the vanished B is dropped, before the
    // list is stored.
    model->setMessages({message("spaces/B/messages/1", "spaces/B")});
    // Dropping B clears its messages, and that signal marks the moment wanted. The connection is
    // made after setMessages(), whose own signal would otherwise use it up. The timer puts the
    // change off to the next turn of the event loop, when the refresh has moved on to waiting for
    // the cache.
    QObject::connect(model.get(), &AppModel::messagesChanged, model.get(), [&] {
        QTimer::singleShot(0, model.get(), [&] { model->toggleFavorite("spaces/A"); });
    }, Qt::SingleShotConnection);
    refresh();
    ASSERT_EQ(model->conversations().size(), 1);
    EXPECT_TRUE(model->conversations().constFirst().favorite);
}

// Whenever a change lands while the refresh works in the background or waits for the cache, the
// list it ends with is the merge of the fetched list against what the model holds at the end.
TEST_F(ConversationRefreshTest, AChangeAtAnyMomentOfTheRefreshIsMergedIn) {
    struct Change {
        const char *name;
        std::function<void(AppModel &)> apply;
    };
    const QList<Change> changes{
        {"a favourite starred", [](AppModel &model) { model.toggleFavorite("spaces/A"); }},
        {"the favourites rewritten", [](AppModel &model) { model.setFavorites("spaces/C"); }},
        {"a conversation read here",
         [](AppModel &model) { model.locallyReadThrough.insert("spaces/C", Timestamp{800'000'000}); }},
    };
    // C comes unread from the server, so the local read mark of the third change has something to
    // act on in the merge.
    Conversation unreadC = conversation("spaces/C", "C");
    unreadC.unread = true;
    const QList<Conversation> listed{conversation("spaces/A", "A"), unreadC};
    for (const Change &change : changes) {
        // Each change is tried at four moments, from right at the drop to three event loop turns
        // later, to cover the different stages the refresh may be in.
        for (const int turns : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(change.name) + ", event loop turns after the drop: " + std::to_string(turns));
            // Undoes the previous round. Otherwise A could still be a favourite and toggling would
            // remove the star instead of setting it.
            model->setFavorites(QString());
            model->locallyReadThrough.clear();
            hold({"spaces/A", "spaces/B", "spaces/C"});
            chat->conversationPages.insert(QString(), Page<Conversation>{listed, std::nullopt});
            model->setMessages({message("spaces/B/messages/1", "spaces/B")});
            bool changedBeforeTheListWasAssigned = false;
            // Counts down one event loop turn per call: with 2 it posts itself with 1, then with
            // 0, and then applies the change.
            std::function<void(int)> changeIn = [&](int remaining) {
                if (remaining > 0) {
                    QTimer::singleShot(0, model.get(), [&changeIn, remaining] { changeIn(remaining - 1); });
                    return;
                }
                // The model held A, B and C while the server lists only A and C. A size of 3
                // therefore shows that the refreshed list was not assigned yet, which is what
                // makes the round meaningful.
                changedBeforeTheListWasAssigned = model->conversations().size() == 3;
                change.apply(*model);
            };
            // The vanished B's messages leave the model after its cache is forgotten.
            QObject::connect(model.get(), &AppModel::messagesChanged, model.get(), [&] { changeIn(turns); },
                             Qt::SingleShotConnection);

            refresh();

            ASSERT_TRUE(changedBeforeTheListWasAssigned);
            // The expected list is merged now, with the change in place. A refresh that had merged
            // earlier and not again would differ from it.
            EXPECT_EQ(model->conversations(), model->mergeConversations(listed));
        }
    }
}

TEST_F(ConversationRefreshTest, ARefreshOvertakenBySignOutOrANewSessionIsCancelled) {
    for (const bool signingOut : {false, true}) {
        SCOPED_TRACE(signingOut ? "signing out" : "new session");
        hold({"spaces/A", "spaces/B"});
        serverLists({"spaces/A"});
        Gate held;
        // The first page is held back, so the refresh is certainly under way, with its request
        // made, when the session changes.
        chat->conversationPageGates.insert(QString(), held);
        Started<void> refresh(model->refreshConversationList(model->repository, model->sessionVersion));
        ASSERT_TRUE(waitUntil([&] { return !chat->conversationPageRequests.isEmpty(); }));
        if (signingOut)
            model->setSigningOut(true);
        else
            ++model->sessionVersion;
        // The answer arrives only now and lacks B. Were it still applied, B would be gone from the
        // model and the cache.
        held.open();
        EXPECT_TRUE(refresh.error<CancellationError>());
        EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/A", "spaces/B"}));
        EXPECT_TRUE(cachedIDs().contains("spaces/B"));
        // Restores what the round changed, so the next refresh starts without a gate and waits for
        // its own request, not one recorded earlier.
        model->setSigningOut(false);
        chat->conversationPageGates.clear();
        chat->conversationPageRequests.clear();
    }

    // Without a service the refresh fails with an authentication error, not a cancellation.
    model->service.reset();
    EXPECT_EQ(runTaskExpecting<ChatError>(model->refreshConversationList(model->repository, model->sessionVersion)),
              ChatError::authentication());
}

TEST_F(ConversationRefreshTest, OnlyEventsThatMayChangeTheListCallForAReconciliation) {
    const auto event = [](const QString &type, const QStringList &names) {
        RelayEvent made;
        made.type = type;
        made.resourceNames = names;
        return made;
    };
    const QString membership = "google.workspace.chat.membership.v1.created";
    struct Case {
        const char *name;
        RelayEvent event;
        QStringList listed;
        bool needed;
    };
    // Space and subscription events always ask for a reconciliation here, even without names. A
    // message event does not, even for the unlisted spaces/Z. A membership event does so only if
    // it names a conversation missing from the list; empty parts of a name are skipped, so
    // "/spaces//B/members/2" belongs to spaces/B.
    const QList<Case> cases{
        {"a space event", event("google.workspace.chat.space.v1.updated", {}), {"spaces/A"}, true},
        {"a subscription event", event("google.workspace.events.subscription.v1.expired", {}), {"spaces/A"}, true},
        {"a message event", event("google.workspace.chat.message.v1.created", {"spaces/Z/messages/1"}), {"spaces/A"},
         false},
        {"memberships of listed conversations", event(membership, {"spaces/A/members/1", "/spaces//B/members/2"}),
         {"spaces/A", "spaces/B"}, false},
        {"a membership of an unknown conversation", event(membership, {"spaces/A/members/1", "spaces/Z/members/1"}),
         {"spaces/A"}, true},
        {"an empty list", event(membership, {"spaces/A/members/1"}), {}, true},
        {"a name without a slash is skipped", event(membership, {"spaces", "spaces/A"}), {"spaces/A"}, false},
    };
    for (const Case &c : cases) {
        model->setConversations(conversations(c.listed));
        EXPECT_EQ(model->eventNeedsReconciliation(c.event), c.needed) << c.name;
    }

    RelayEvent received;
    // The event's time is in milliseconds and the latency in seconds: 1500 ms before now gives
    // 1.5.
    received.receivedAt = clock.wallNow().secondsSince1970() * 1000.0 - 1500.0;
    EXPECT_NEAR(model->relayLatency(received), 1.5, 1e-6);
    const ChatMessage root = message("spaces/A/messages/1");
    // The message decides the match; the random UUID is different from anything known and must not
    // matter.
    EXPECT_TRUE(AppModel::messageHasID(root, {root, QUuid::createUuid()}));
    EXPECT_FALSE(AppModel::messageHasID(message("spaces/A/messages/2"), {root, QUuid::createUuid()}));
}

// Adds the one person the new conversations are created with.
class CreateConversationTest : public ConversationRefreshTest {
protected:
    QList<ChatPerson> bo{ChatPerson{"users/2", "Bo", QStringLiteral("bo@example.com"), std::nullopt}};
};

TEST_F(CreateConversationTest, ANewConversationIsListedFirstRememberedCachedAndSelected) {
    struct Case {
        const char *name;
        QString createdID;
        QStringList listedAfter;
    };
    // A new conversation goes to the front, while one that is already listed keeps its place. Both
    // are remembered as unlisted, cached and selected.
    const QList<Case> cases{
        {"new", "spaces/new", {"spaces/new", "spaces/A", "spaces/B"}},
        {"already listed", "spaces/B", {"spaces/A", "spaces/B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hold({"spaces/A", "spaces/B"});
        // Forgets the id remembered in the previous case, since the stored setting must hold
        // exactly the one created now.
        model->setUnlistedCreated(QString());
        chat->createdConversation = conversation(c.createdID, "Bo");
        model->setNewDMSheet(true);

        runTask(model->createConversation(bo));

        EXPECT_EQ(chat->createRequests.constLast(), bo);
        EXPECT_EQ(idsOf(model->conversations()), c.listedAfter);
        EXPECT_EQ(storedSettings()->stringValue("unlistedConversations"), c.createdID);
        EXPECT_TRUE(cachedIDs().contains(c.createdID));
        EXPECT_FALSE(model->newDMSheet());
        EXPECT_EQ(model->selectedID(), c.createdID);
        ASSERT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
    }
}

TEST_F(CreateConversationTest, ARefusedCreationChangesNothingAndReachesTheSheet) {
    hold({"spaces/A"});
    model->setNewDMSheet(true);
    chat->createFailure = ChatError::permission();
    EXPECT_EQ(runTaskExpecting<ChatError>(model->createConversation(bo)), ChatError::permission());
    EXPECT_EQ(idsOf(model->conversations()), QStringList{"spaces/A"});
    // The sheet stays open after the failure, and the error reaches the caller.
    EXPECT_TRUE(model->newDMSheet());
    EXPECT_FALSE(model->selectedID());

    model->repository.reset();
    EXPECT_EQ(runTaskExpecting<ChatError>(model->createConversation(bo)), ChatError::authentication());
}

TEST_F(CreateConversationTest, ACreationTheCacheCannotKeepIsStillListedAndSaysSo) {
    model->repository = brokenRepository();
    model->setConversations(conversations({"spaces/A"}));
    chat->createdConversation = conversation("spaces/new", "Bo");
    QStringList issues;
    // Collects every value the issue takes, since the first is the one of interest and later steps
    // may replace it.
    QObject::connect(model.get(), &AppModel::issueChanged, [&] { issues.append(model->issue().value_or("")); });
    model->setNewDMSheet(true);

    runTask(model->createConversation(bo));

    EXPECT_EQ(issues.value(0),
              "The conversation was created, but its local cache could not be saved. Refresh to recover it.");
    // The failed save does not undo the creation: the conversation is listed first and the sheet
    // closes as after a success.
    EXPECT_EQ(idsOf(model->conversations()), (QStringList{"spaces/new", "spaces/A"}));
    EXPECT_FALSE(model->newDMSheet());
}

} // namespace
} // namespace orvane::modeltest
