/*
 * Covers how one relay batch is turned into work: which messages are fetched, which are removed,
 * which spaces are validated again and when the conversation list is refreshed. Tests apply a
 * batch through the model and then compare the requests the scripted back end recorded with what
 * the model still shows. Order matters throughout: the back end is checked before a gap is
 * recorded, a needed reconciliation comes before any message is fetched, and a deletion reaches
 * the cache before memory. The last tests follow an open thread whose root is deleted or whose
 * space must be validated again.
 */
#include "LiveSyncTestSupport.h"

#include "Store/StorageError.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class RelayBatchClassification : public LiveSyncTest {};

} // namespace

// Names are judged by their path as well as by the event's type. A reaction's deletion leads to a
// fetch of the message above it, a membership leads to a new validation of its space, and a
// deletion that names only spaces/A does nothing. Within a batch names are merged: created and
// updated give one fetch, and a deletion cancels the fetch. A message in an unlisted space such as
// spaces/Z is ignored.
TEST_F(RelayBatchClassification, EachNameLeadsToARefetchADeletionARevocationOrNothing) {
    struct Case {
        const char *what;
        QList<RelayEvent> events;
        QStringList fetched;
        QStringList revalidated;
        QStringList removed;
    };
    const QString m1 = QStringLiteral("spaces/A/messages/1");
    const QList<Case> cases{
        {"a created message", {relayEvent(kCreated, {m1})}, {m1}, {}, {}},
        {"created and updated in one batch: one fetch",
         {relayEvent(kCreated, {m1}), relayEvent(kUpdated, {m1})}, {m1}, {}, {}},
        {"a reaction below a message, whose type ends in .deleted",
         {relayEvent(kReactionDeleted, {m1 + "/reactions/r1"})}, {m1}, {}, {}},
        {"doubled and outer slashes", {relayEvent(kUpdated, {"//spaces//A///messages/1/"})}, {m1}, {}, {}},
        {"fetched in name order, not event order",
         {relayEvent(kCreated, {"spaces/B/messages/2"}), relayEvent(kCreated, {m1})},
         {m1, "spaces/B/messages/2"}, {}, {}},
        {"three names of one batch deletion",
         {relayEvent(kBatchDeleted, {m1, "spaces/A/messages/2", "spaces/B/messages/3"})}, {}, {},
         {m1, "spaces/A/messages/2", "spaces/B/messages/3"}},
        {"created then deleted: not fetched", {relayEvent(kCreated, {m1}), relayEvent(kDeleted, {m1})}, {}, {}, {m1}},
        {"a deletion naming only a space", {relayEvent(kDeleted, {"spaces/A"})}, {}, {}, {}},
        {"a membership, once for three events",
         {relayEvent(kMembershipCreated, {"spaces/A/members/u1"}), relayEvent(kMembershipCreated, {"spaces/A/members/u2"}),
          relayEvent(kMembershipCreated, {"spaces/A/members/u3"})},
         {}, {"spaces/A"}, {}},
        {"names outside the spaces",
         {relayEvent(kCreated, {"users/1", "spaces", "rooms/A/messages/1", "spaces/Z/messages/9"})}, {}, {}, {}},
        {"hostile names reach the service as they are, and only for listed spaces",
         {relayEvent(kCreated, {"spaces/../messages/x", "spaces/A/messages/%2F", "spaces/A/messages/1\n2"})},
         {"spaces/A/messages/%2F", "spaces/A/messages/1\n2"}, {}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Each case needs its own model and back end, because the request lists compared below
        // would otherwise carry over. The server's messages have to be registered again for the
        // same reason.
        restart();
        serverMessage(m1);
        serverMessage(QStringLiteral("spaces/B/messages/2"));
        const QList<ChatMessage> shown{message(m1), message("spaces/A/messages/2"), message("spaces/B/messages/3")};
        model->setMessages(shown);

        apply(relayBatch(test.events));

        // The list holds the names asked for, in order, even those for which this test registered
        // no message, such as spaces/A/messages/%2F.
        EXPECT_EQ(backEnd->fetchedMessages, test.fetched);
        EXPECT_EQ(backEnd->messageRequests, test.revalidated);
        QStringList removed;
        // Whatever was shown before and is missing now counts as removed, in the order shown and
        // not in the order of the events.
        for (const ChatMessage &held : shown) {
            if (!messageIDs(model->messages()).contains(held.id))
                removed.append(held.id);
        }
        if (!test.revalidated.isEmpty())
            continue; // a revocation drops the whole space from memory
        EXPECT_EQ(removed, test.removed);
    }
}

// Batch creation counts as a message creation, while a membership's creation does not, although
// its type also ends in .created: of the four events two remain.
TEST_F(RelayBatchClassification, TheSmallPredicates) {
    EXPECT_EQ(AppModel::createdMessageEvents({relayEvent(kCreated, {"a"}),
                                              relayEvent("google.workspace.chat.message.v1.batchCreated", {"b"}),
                                              relayEvent("google.workspace.chat.membership.v1.created", {"c"}),
                                              relayEvent(kUpdated, {"d"})})
                  .size(),
              2);
    EXPECT_FALSE(model->batchNeedsReconciliation({}));
    EXPECT_TRUE(model->batchNeedsReconciliation({relayEvent(kSpaceUpdated, {"spaces/A"})}));
    EXPECT_TRUE(model->batchNeedsReconciliation({relayEvent(kSubscriptionReminder, {})}));
    EXPECT_FALSE(model->batchNeedsReconciliation({relayEvent(kMembershipCreated, {"spaces/A/members/u"})}));
    // A membership in a space that isn't listed, here spaces/N, means the list itself is out of
    // date, whereas one in spaces/A needs no reconciliation.
    EXPECT_TRUE(model->batchNeedsReconciliation({relayEvent(kMembershipCreated, {"spaces/N/members/u"})}));
    EXPECT_TRUE(model->containsConversation("spaces/B"));
    EXPECT_EQ(model->conversationPosition("spaces/B"), 1);
    model->setConversations({});
    EXPECT_FALSE(model->containsConversation("spaces/B")) << "the index follows the list";
}

// The first event was stamped half a second past the full second and received at 1.5, which gives
// 1.0s to the relay; the clock stands at 4, which leaves 2.5s to the app. The second was stamped
// on the full second, hence 1.5s. A timestamp that can't be parsed, such as "yesterday", gives
// 0.0s for the first part and keeps the second. The membership event gets no line.
TEST_F(RelayBatchClassification, LatencyLinesOnlyForMessageEvents) {
    // This is 2024-05-01T10:00:00Z in seconds, while the events' receivedAt is in milliseconds,
    // hence the factor of 1000 below.
    const double second = 1'714'557'600;
    clock.setWallNow(Timestamp::fromSecondsSince1970(second + 4));
    LogCapture log;
    apply(relayBatch({relayEvent(kCreated, {}, "2024-05-01T10:00:00.5Z", (second + 1.5) * 1000),
                      relayEvent(kCreated, {}, "2024-05-01T10:00:00Z", (second + 1.5) * 1000),
                      relayEvent(kCreated, {}, "yesterday", (second + 1.5) * 1000),
                      relayEvent(kMembershipCreated, {}, "2024-05-01T10:00:00Z", second * 1000)}));
    QStringList latency;
    for (const QString &line : log.lines()) {
        if (line.startsWith("com.tamsel.orvane.relay-latency: "))
            latency.append(line.section(": ", 1));
    }
    EXPECT_EQ(latency, (QStringList{"google→relay 1.0s relay→app 2.5s", "google→relay 1.5s relay→app 2.5s",
                                    "google→relay 0.0s relay→app 2.5s"}));
}

TEST_F(RelayBatchClassification, ReconciliationAndThePeriodicRefresh) {
    struct Case {
        const char *what;
        double sinceReconciliation;
        RelayBatch batch;
        bool refreshed;
    };
    const QList<Case> cases{
        {"exactly an hour", 3600, relayBatch({}), false},
        {"past an hour", 3600.5, relayBatch({}), true},
        {"a space event", 0, relayBatch({relayEvent(kSpaceUpdated, {"spaces/A"})}), true},
        {"a subscription event", 0, relayBatch({relayEvent(kSubscriptionReminder, {})}), true},
        {"a listed membership", 0, relayBatch({relayEvent(kMembershipCreated, {"spaces/A/members/u"})}), false},
        {"a gap with more to come", 0, relayBatch({}, true, true), false},
        {"a gap ending the backlog", 0, relayBatch({}, false, true), true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        restart();
        // SetUp() marks the model as reconciled just now, so the age for the case has to be set
        // after restart().
        model->lastReconciliation = clock.wallNow().addingSeconds(-test.sinceReconciliation);
        apply(test.batch);
        EXPECT_EQ(!backEnd->pageRequests.isEmpty(), test.refreshed);
    }
}

TEST_F(RelayBatchClassification, APeriodicRefreshFailureIsDroppedButAReconciliationFailureEndsTheBatch) {
    serverMessage("spaces/A/messages/1");
    backEnd->pageErrors.insert(QString(), std::make_exception_ptr(ChatError::network()));
    // A reconciliation this long ago makes the periodic refresh due, although the batch itself
    // asks for none.
    model->lastReconciliation = Timestamp::distantPast();
    apply(relayBatch({relayEvent(kCreated, {"spaces/A/messages/1"})}));
    EXPECT_EQ(backEnd->fetchedMessages, QStringList{"spaces/A/messages/1"});
    EXPECT_EQ(model->lastReconciliation, Timestamp::distantPast()) << "the next batch tries again";

    backEnd->fetchedMessages.clear();
    // The space event makes the reconciliation part of this batch, and it runs before the fetch.
    // Its failure therefore reaches the caller with the created message not yet requested.
    EXPECT_EQ(applyExpecting<ChatError>(relayBatch({relayEvent(kSpaceUpdated, {"spaces/A"}),
                                                    relayEvent(kCreated, {"spaces/A/messages/1"})})),
              ChatError::network());
    EXPECT_TRUE(backEnd->fetchedMessages.isEmpty()) << "nothing of the batch was applied";
}

// The missing back end is noticed before the batch changes any state, so the gap flag isn't set
// even though the batch carries one.
TEST_F(RelayBatchClassification, WithoutABackEndAGapIsNotEvenRecorded) {
    model->service.reset();
    EXPECT_EQ(applyExpecting<ChatError>(relayBatch({}, false, true)), ChatError::authentication());
    EXPECT_FALSE(model->missedEventsPending);
}

TEST_F(RelayBatchClassification, AClosedCacheEndsTheBatchAtTheFirstDeletion) {
    serverMessage("spaces/A/messages/2");
    model->setMessages({message("spaces/A/messages/1")});
    // The closed cache makes the deletion throw before the row leaves memory, and the fetch for
    // the second event is never reached.
    cache->close();
    applyExpecting<std::exception>(
        relayBatch({relayEvent(kDeleted, {"spaces/A/messages/1"}), relayEvent(kCreated, {"spaces/A/messages/2"})}));
    EXPECT_EQ(model->messages().size(), 1) << "nothing was applied past the failed deletion";
    EXPECT_TRUE(backEnd->fetchedMessages.isEmpty());
}

TEST_F(RelayBatchClassification, DeletingTheOpenThreadsRootKeepsTheThreadWithAPlaceholder) {
    ChatMessage root = message("spaces/A/messages/1");
    root.threadID = "spaces/A/threads/t";
    model->setThread(root);
    model->setThreadMessages({message("spaces/A/messages/2")});
    const QUuid version = model->threadVersion;

    // The same deletion arrives twice in one batch; the placeholder must stand after the repeat as
    // well.
    apply(relayBatch({relayEvent(kDeleted, {"spaces/A/messages/1"}), relayEvent(kDeleted, {"spaces/A/messages/1"})}));

    ASSERT_TRUE(model->thread());
    EXPECT_EQ(model->thread()->text, "This message is no longer available.");
    EXPECT_TRUE(model->thread()->isDeleted);
    // The placeholder goes into the thread that is already open, so its version stays, unlike
    // after a reset for missed events.
    EXPECT_EQ(model->threadVersion, version);
}

TEST_F(RelayBatchClassification, AMembershipChangePutsThePlaceholderOnTheOpenThreadOfThatSpaceOnly) {
    ChatMessage root = message("spaces/A/messages/1");
    root.threadID = "spaces/A/threads/t";
    root.attachments = {MessageAttachment{}};
    model->setThread(root);
    model->setThreadMessages({message("spaces/A/messages/2")});
    model->setMessages({message("spaces/A/messages/3"), message("spaces/B/messages/4")});
    model->membersCache.insert("spaces/A", {});
    // The history request fails, so validation can't bring the space's content back and the
    // placeholder stays. The failure doesn't end the batch.
    backEnd->historyErrors.insert("spaces/A", std::make_exception_ptr(ChatError::server(503)));
    const QUuid version = model->threadVersion;
    QStringList texts;
    // The handler records the root's text at every signal, so the comparison below checks the
    // number of changes as well as the wording; a thread that closed in between would add an empty
    // text.
    QObject::connect(model.get(), &AppModel::threadChanged, model.get(),
                     [&] { texts.append(model->thread() ? model->thread()->text : QString()); });

    apply(relayBatch({relayEvent(kMembershipCreated, {"spaces/A/members/u"}),
                      relayEvent(kSpaceDeleted, {"spaces/B"}, {}, 0)}));

    EXPECT_EQ(texts, (QStringList{"Validating access to this thread…", "Validating access to this thread…"}))
        << "the text, then the attachments, each in place";
    ASSERT_TRUE(model->thread());
    EXPECT_TRUE(model->thread()->attachments.isEmpty());
    EXPECT_EQ(model->threadVersion, version);
    EXPECT_TRUE(model->threadMessages().isEmpty());
    EXPECT_FALSE(model->membersCache.contains("spaces/A"));
    EXPECT_TRUE(messageIDs(model->messages()).isEmpty());
}
