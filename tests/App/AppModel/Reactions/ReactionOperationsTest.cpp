/*
 * Checks how AppModel toggles a reaction and loads the people who reacted, using a scripted chat
 * service and a repository from the test support. startSession joins the two in a fresh model with
 * an account and a confirmed lease, so a test calls it before anything else. Many tests then hold
 * a service call at a named gate, change the session, the lease or the caller's token while it
 * waits, and open the gate. The outcome is read from the service's call log, the model's state,
 * the stored messages and the revisions in reactionDetails.
 */
#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/ModelTestSupport.h"
#include "App/AppModel/Reactions/ReactionChatService.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Store/StorageError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace modeltest;

const QString kSpace = QStringLiteral("spaces/A");
const QString kID = QStringLiteral("spaces/A/messages/1");
const QString kOwnName = QStringLiteral("spaces/A/messages/1/reactions/mine");

ReactionParticipant participant(const QString &id, const QString &name) {
    ChatMember user;
    user.id = id;
    user.name = name;
    return {QStringLiteral("r-") + id, user};
}

// Keeps the reactions in the order given, which matters because the toggle takes the first one
// whose emoji matches.
ChatMessage withReactions(QList<MessageReaction> reactions) {
    ChatMessage shown = message(kID);
    shown.reactions = std::move(reactions);
    return shown;
}

class ReactionOperationsTest : public ModelTest {
protected:
    // Can be called again within a test: model, service and cache are replaced together, so calls,
    // gates and failures of one case do not reach the next. The clock is not reset.
    void startSession(bool google) {
        model = makeModel();
        chat = std::make_shared<ReactionChatService>(google);
        cache = openRepository();
        model->service = chat;
        model->repository = cache;
        model->setAccount(account());
        runTask(cache->validateLease(kSpace, std::nullopt, clock.wallNow()));
        chat->serverMessages.insert(kID, withReactions({{QStringLiteral("👍"), 2, kOwnName}}));
    }

    QCoro::Task<Page<ReactionParticipant>> whoReacted(CancelToken token = CancelToken::none()) {
        return model->reactionParticipants(message(kID), QStringLiteral("👍"), std::nullopt, token);
    }

    std::unique_ptr<AppModel> model;
    std::shared_ptr<ReactionChatService> chat;
    std::shared_ptr<EncryptedRepository> cache;
};

TEST_F(ReactionOperationsTest, AMessageThatCannotTakeReactionsIsLeftAlone) {
    startSession(false);
    const auto reacting = spy(*model, &AppModel::reactingMessageIDsChanged);
    for (const auto delivery : {ChatMessage::Delivery::sending, ChatMessage::Delivery::failed,
                                ChatMessage::Delivery::ambiguous, ChatMessage::Delivery::confirmed}) {
        ChatMessage refused = message(kID);
        refused.delivery = delivery;
        // The confirmed message is the one marked deleted, so the first three are refused for
        // their delivery state and this one for the deletion.
        refused.isDeleted = delivery == ChatMessage::Delivery::confirmed;
        runTask(model->toggleReaction(QStringLiteral("👍"), refused));
    }
    // A refusal comes before any effect: no request, no busy mark, and no drop of the stored
    // reaction details, which an accepted toggle does before it sends.
    EXPECT_TRUE(chat->calls.isEmpty());
    EXPECT_EQ(reacting->size(), 0);
    EXPECT_TRUE(model->reactionDetails->messageVersions().isEmpty());
}

TEST_F(ReactionOperationsTest, OneToggleAtATimePerMessageWhateverTheEmoji) {
    startSession(false);
    chat->gates.insert("react", Gate());
    Started<void> first(model->toggleReaction(QStringLiteral("🎉"), message(kID)));
    ASSERT_TRUE(waitUntil([&] { return chat->calls.size() == 1; }));
    EXPECT_EQ(model->reactingMessageIDs(), QSet<QString>{kID});

    // The guard goes by message ID and ignores the emoji, so this toggle ends at once without a
    // request.
    Started<void> second(model->toggleReaction(QStringLiteral("👀"), message(kID)));
    EXPECT_TRUE(second.done());
    Started<void> other(model->toggleReaction(QStringLiteral("👀"), message(QStringLiteral("spaces/A/messages/2"))));
    ASSERT_TRUE(waitUntil([&] { return model->reactingMessageIDs().size() == 2; })) << "other messages go alongside";

    // value() returns a copy of the gate, yet opening it frees the calls that wait, because copies
    // share one state. Both accepted toggles go through this gate.
    chat->gates.value("react").open();
    first.result();
    other.result();
    EXPECT_EQ(chat->calls.filter("react ").size(), 2);
    EXPECT_TRUE(model->reactingMessageIDs().isEmpty());
}

// Without Google the message handed in decides: the first reaction with the emoji leads to a
// removal if it carries the user's own reaction name, otherwise to an addition. With Google the
// model asks the service for the user's own reactions and goes by that answer.
TEST_F(ReactionOperationsTest, WhatDecidesBetweenAddingAndRemoving) {
    const MessageReaction own{QStringLiteral("👍"), 2, kOwnName};
    const MessageReaction others{QStringLiteral("👍"), 1, std::nullopt};
    const MessageReaction party{QStringLiteral("🎉"), 1, QStringLiteral("spaces/A/messages/1/reactions/party")};
    struct Case {
        const char *name;
        bool google;
        QList<MessageReaction> shown;
        QList<MessageReaction> server;
        QString call;
    };
    // In the first case party is skipped for its other emoji and own is the first 👍, so kOwnName
    // is removed. In the second, others comes first and has no own name, so a reaction is sent
    // although own follows.
    const Case cases[] = {
        {"the copy holds the user's reaction", false, {party, own}, {}, "remove " + kOwnName},
        {"only the first with the emoji counts", false, {others, own}, {}, "react " + kID + " 👍"},
        {"the copy holds others' only", false, {others}, {own}, "react " + kID + " 👍"},
        {"Google: a stale copy does not count", true, {own}, {}, "react " + kID + " 👍"},
        {"Google: the server's list holds it", true, {}, {own}, "remove " + kOwnName},
    };
    for (const Case &c : cases) {
        startSession(c.google);
        chat->ownReactionLists.insert(kID, c.server);
        runTask(model->toggleReaction(QStringLiteral("👍"), withReactions(c.shown)));
        EXPECT_TRUE(chat->calls.contains(c.call)) << c.name << ": " << chat->calls.join(", ").toStdString();
        EXPECT_EQ(chat->calls.contains("own " + kID), c.google) << c.name;
        EXPECT_FALSE(model->issue()) << c.name;
    }
}

TEST_F(ReactionOperationsTest, TheServersCopyIsStoredAndReplacesTheShownOnes) {
    startSession(false);
    const ChatMessage fresh = chat->serverMessages.value(kID);
    const ChatMessage other = message(QStringLiteral("spaces/A/messages/0"));
    model->setSelectedID(kSpace);
    // The message is last in the timeline and first in the thread, so the checks below also show
    // that the fresh copy takes the old one's place and the order stays.
    model->setMessages({other, message(kID)});
    model->setThread(message(kID));
    model->setThreadMessages({message(kID), other});

    runTask(model->toggleReaction(QStringLiteral("👍"), message(kID)));
    EXPECT_EQ(model->messages(), (QList<ChatMessage>{other, fresh}));
    EXPECT_EQ(model->thread(), fresh);
    EXPECT_EQ(model->threadMessages(), (QList<ChatMessage>{fresh, other}));
    EXPECT_EQ(runTask(cache->messages(kSpace, std::nullopt)), QList<ChatMessage>{fresh});
    EXPECT_EQ(model->reactionDetails->revisionToken(kID), "1:2") << "dropped before sending and once shown";

    // Another conversation selected: its timeline is not touched, the open thread still is.
    model->setSelectedID(QStringLiteral("spaces/B"));
    model->setMessages({});
    model->setThread(message(kID));
    chat->serverMessages[kID].text = QStringLiteral("edited meanwhile");
    runTask(model->toggleReaction(QStringLiteral("👍"), message(kID)));
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_EQ(model->thread()->text, "edited meanwhile");
}

TEST_F(ReactionOperationsTest, AFailureShowsOnTheIssueLineAndLeavesTheShownMessage) {
    struct Case {
        const char *name;
        bool google;
        std::function<void()> arrange;
        std::exception_ptr expected;
    };
    // The cases fail at successive steps: looking up the user's own reactions, sending, reading
    // the message back, and storing it.
    const Case cases[] = {
        {"own reactions", true, [this] { chat->failures.insert("own", ChatError::network()); },
         std::make_exception_ptr(ChatError::network())},
        {"refused emoji", false,
         [this] { chat->failures.insert("react", ChatError::invalidInput("Choose a valid reaction emoji.")); },
         std::make_exception_ptr(ChatError::invalidInput("Choose a valid reaction emoji."))},
        {"re-read", false, [this] { chat->failures.insert("message", ChatError::server(503)); },
         std::make_exception_ptr(ChatError::server(503))},
        {"access changed while sending", false,
         [this] {
             // The gate has to be in place before the revoke, because the toggle may run on while
             // runTask waits. The reaction itself succeeds, and the store then refuses the copy
             // because access has changed since the toggle began.
             chat->gates.insert("react", Gate());
             runTask(cache->revokeAccess(kSpace));
             chat->gates.value("react").open();
         },
         std::make_exception_ptr(StorageError::staleAccessGeneration())},
    };
    for (const Case &c : cases) {
        startSession(c.google);
        model->setSelectedID(kSpace);
        model->setMessages({message(kID)});
        Started<void> toggling(model->toggleReaction(QStringLiteral("👍"), message(kID)));
        // Arranged after the start so that the revoke falls inside the toggle. This relies on the
        // toggle not having read its gates and failures from the service by the time Started
        // returns.
        c.arrange();
        toggling.result();
        EXPECT_EQ(model->issue(), errors::userFacingDescription(c.expected)) << c.name;
        EXPECT_EQ(model->messages(), QList<ChatMessage>{message(kID)}) << c.name;
        EXPECT_TRUE(model->reactingMessageIDs().isEmpty()) << c.name;
    }
}

TEST_F(ReactionOperationsTest, ASessionThatEndsWhileSendingStopsWithoutATrace) {
    startSession(false);
    model->setSelectedID(kSpace);
    model->setMessages({message(kID)});
    chat->gates.insert("react", Gate());
    chat->failures.insert("react", ChatError::network());
    Started<void> toggling(model->toggleReaction(QStringLiteral("👍"), message(kID)));
    ASSERT_TRUE(waitUntil([&] { return !chat->calls.isEmpty(); }));
    model->setSigningOut(true);
    chat->gates.value("react").open();
    toggling.result();
    EXPECT_FALSE(model->issue()) << "a failure of a stale session is not shown";

    startSession(false);
    chat->gates.insert("react", Gate());
    Started<void> overtaken(model->toggleReaction(QStringLiteral("👍"), message(kID)));
    ASSERT_TRUE(waitUntil([&] { return !chat->calls.isEmpty(); }));
    // Account, service and repository all stay in place here, so the changed version alone marks
    // the toggle as stale.
    ++model->sessionVersion;
    chat->gates.value("react").open();
    overtaken.result();
    EXPECT_EQ(chat->calls, QStringList{"react " + kID + " 👍"}) << "no re-read follows";
    EXPECT_TRUE(runTask(cache->messages(kSpace, std::nullopt)).isEmpty());
    // Even a stale toggle takes its mark off; if it stayed, later toggles of this message would be
    // turned away.
    EXPECT_TRUE(model->reactingMessageIDs().isEmpty());
}

TEST_F(ReactionOperationsTest, WhoReactedNeedsASession) {
    for (int missing = 0; missing < 3; ++missing) {
        startSession(false);
        if (missing == 0)
            model->service.reset();
        else if (missing == 1)
            model->repository.reset();
        else
            model->setAccount(std::nullopt);
        const qint64 revision = model->reactionDetails->revision();
        EXPECT_EQ(runTaskExpecting<ChatError>(whoReacted()), ChatError::authentication());
        EXPECT_EQ(model->reactionDetails->revision(), revision);
        EXPECT_TRUE(model->reactionDetails->messageVersions().isEmpty());
        EXPECT_TRUE(chat->calls.isEmpty());
    }
}

TEST_F(ReactionOperationsTest, WhoReactedFollowsTheConversationsLease) {
    const QString unsupported = QStringLiteral("Refresh this conversation to see who reacted.");
    struct Case {
        const char *name;
        std::function<void()> beforeLoad;
        std::function<void()> duringLoad;
        // Empty: the page comes back; "cancelled"; else the unsupported text.
        QString outcome;
    };
    const auto nothing = [] {};
    // The lease matters at two points. If it is not valid at the start, the load is refused
    // without a request; if it or the session changes while the request is out, the page is
    // withheld and the caller sees a cancellation. The expired cases move the clock 86,401
    // seconds, one more than a day of 24 × 3600 = 86,400.
    const Case cases[] = {
        {"valid", nothing, nothing, {}},
        {"never confirmed", [this] { runTask(cache->revokeAccess(kSpace)); }, nothing, unsupported},
        {"confirmed a day and a second ago", [this] { clock.advance(86'401); }, nothing, unsupported},
        {"revoked and restored meanwhile", nothing,
         [this] {
             // The lease is valid again when the page arrives, yet access was broken in between,
             // so checking validity at the end would not be enough.
             runTask(cache->revokeAccess(kSpace));
             runTask(cache->validateLease(kSpace, std::nullopt, clock.wallNow()));
         },
         "cancelled"},
        {"expired meanwhile", nothing, [this] { clock.advance(86'401); }, "cancelled"},
        {"another session meanwhile", nothing, [this] { ++model->sessionVersion; }, "cancelled"},
    };
    for (const Case &c : cases) {
        // Confirms a new lease at the advanced clock, so the day added by one case does not expire
        // the next.
        startSession(false);
        chat->participantPages.insert(QString(), {{participant("users/2", "Bo")}, "next"});
        // A page of another message of the conversation, which an expired lease drops too.
        runTask(model->reactionParticipants(message("spaces/A/messages/2"), "👍", std::nullopt, CancelToken::none()));
        c.beforeLoad();
        chat->gates.insert("who", Gate());
        Started<Page<ReactionParticipant>> loading(whoReacted());
        // The page loaded above accounts for the first call, so two calls mean this load has
        // reached the gate. A refused load never gets there, and waiting for it would fail the
        // test.
        if (c.outcome != unsupported) {
            ASSERT_TRUE(waitUntil([&] { return chat->calls.size() == 2; })) << c.name;
        }
        c.duringLoad();
        chat->gates.value("who").open();

        if (c.outcome.isEmpty()) {
            EXPECT_EQ(loading.result().nextPageToken, "next") << c.name;
        } else if (c.outcome == "cancelled") {
            EXPECT_TRUE(loading.error<CancellationError>()) << c.name;
        } else {
            EXPECT_EQ(loading.error<ChatError>(), ChatError::unsupported(unsupported)) << c.name;
            EXPECT_EQ(chat->calls.size(), 1) << c.name << ": no request";
            EXPECT_EQ(model->reactionDetails->revisionToken("spaces/A/messages/2"), "1:1") << c.name;
        }
    }
}

TEST_F(ReactionOperationsTest, ACancelledCallerLeavesTheLoadToTheStore) {
    startSession(false);
    chat->participantPages.insert(QString(), {{participant("users/2", "Bo")}, std::nullopt});
    chat->gates.insert("who", Gate());
    CancelToken popover;
    Started<Page<ReactionParticipant>> leaving(whoReacted(popover));
    ASSERT_TRUE(waitUntil([&] { return chat->calls.size() == 1; }));
    // The caller gives up while the request is out. It gets a cancellation, but the load runs on
    // and stores its page.
    popover.cancel();
    chat->gates.value("who").open();
    EXPECT_TRUE(leaving.error<CancellationError>());

    EXPECT_EQ(runTask(whoReacted()).values.size(), 1);
    EXPECT_EQ(chat->calls.size(), 1) << "the page the load stored serves the next caller";
}

} // namespace
} // namespace orvane
