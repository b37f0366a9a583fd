/*
 * Covers what happens to a send that has not gone through: the control its row shows, and discard,
 * retry, recovery and draining of the queue. A send lives in three places that must agree: the
 * cache, the model's pending operations and the rows of the conversation. The tests therefore
 * check all of these together with the composer, the clipboard and the status or issue text. The
 * last fixture starts from a seeded cache instead, to follow a queued send through bootstrap.
 */
#include "SendingTestSupport.h"
#include "../SessionTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Kind = PendingSendControlState::Kind;
using State = SendIntent::State;

class PendingSends : public SendingTest {
protected:
    // A pending send the cache holds, shown as after a restart.
    SendIntent pending(const QString &text, State state = State::failed, const ComposeTarget &where = target(),
                       const std::optional<QUrl> &file = std::nullopt) {
        // The order matters: the intent is stored first, then listed as pending, and only then
        // merged, because the merge takes the row from the pending operations.
        SendIntent intent = intentFor(text, state, where, file);
        runTask(cache->updateSendIntent(intent));
        QList<SendIntent> list = model->pendingOperations();
        list.append(intent);
        model->setPendingOperations(list);
        model->setMessages(model->mergeLocalSends(model->messages(), {}, QStringLiteral("spaces/A"), std::nullopt));
        return intent;
    }
};

TEST_F(PendingSends, TheControlsStateFollowsTheIntent) {
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    SendIntent failedWithText = intentFor(QStringLiteral("a"), State::failed);
    failedWithText.failure = QStringLiteral("Google returned an error (500). Try again shortly.");
    // The state still says uploading, but the upload's result is recorded and nothing is in
    // flight, so the control is expected to show a failure the user can act on.
    SendIntent uploaded = intentFor(QStringLiteral("b"), State::uploading, target(), file);
    uploaded.uploadedAttachment = UploadedAttachment{QStringLiteral("uploads/1"), std::nullopt};
    const SendIntent cases[] = {
        failedWithText,
        uploaded,
        intentFor(QStringLiteral("c"), State::posting),
        intentFor(QStringLiteral("d"), State::ambiguous),
        intentFor(QStringLiteral("e"), State::prepared),
        intentFor(QStringLiteral("f"), State::prepared, target(), file),
    };
    // Paired by index with the cases above. Posting and ambiguous both give unconfirmed, since the
    // message may have reached the server. A prepared send is queued when it has only text, but
    // attachmentNotPrepared when its file has no recorded upload.
    const std::optional<PendingSendControlState> expected[] = {
        PendingSendControlState{Kind::failed, failedWithText.failure},
        PendingSendControlState{Kind::failed, std::nullopt},
        PendingSendControlState{Kind::unconfirmed, std::nullopt},
        PendingSendControlState{Kind::unconfirmed, std::nullopt},
        PendingSendControlState{Kind::queued, std::nullopt},
        PendingSendControlState{Kind::attachmentNotPrepared, std::nullopt},
    };
    model->setPendingOperations(QList<SendIntent>(std::begin(cases), std::end(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(model->pendingSendControlState(idText(cases[i].id())), expected[i]) << i;
    // Neither a server message's name nor a UUID that matches no pending send gets a control.
    EXPECT_EQ(model->pendingSendControlState(QStringLiteral("spaces/A/messages/1")), std::nullopt);
    EXPECT_EQ(model->pendingSendControlState(idText(QUuid::createUuid())), std::nullopt);
    // Being in flight outranks the stored state: the same intent that gave failed with its error
    // text now gives sending with no text.
    model->setInFlightSends({cases[0].id()});
    EXPECT_EQ(model->pendingSendControlState(idText(cases[0].id())),
              (PendingSendControlState{Kind::sending, std::nullopt}));
}

TEST_F(PendingSends, DiscardGivesTheTextBackToAnEmptyComposerElseToTheClipboard) {
    // The composer is empty here, so the text goes back into it and is also saved as the stored
    // draft, while the intent leaves the cache, the pending list and the rows.
    const SendIntent toComposer = pending(QStringLiteral("back to me"));
    runTask(model->discard(toComposer.id()));
    EXPECT_EQ(model->status(), QStringLiteral("Message discarded · text is back in the composer"));
    EXPECT_EQ(model->draftText(), QStringLiteral("back to me"));
    EXPECT_EQ(storedDraftText(target()), QStringLiteral("back to me"));
    EXPECT_FALSE(stored(toComposer.id()));
    EXPECT_TRUE(model->pendingOperations().isEmpty());
    EXPECT_FALSE(AppModel::indexOfMessage(toComposer.id(), model->messages()));

    // The composer still holds "back to me" from the first discard, so this text must go to the
    // clipboard, leaving the draft as it was. The markup is copied as written.
    const SendIntent toClipboard = pending(QStringLiteral("copied <users/2>"));
    runTask(model->discard(toClipboard.id()));
    EXPECT_EQ(model->status(), QStringLiteral("Message discarded · text copied to the clipboard"));
    EXPECT_EQ(pasteboard.strings, (QStringList{"copied <users/2>"}));
    EXPECT_EQ(model->draftText(), QStringLiteral("back to me"));

    // With no text to give back, the status is the short form and the clipboard still holds its
    // one earlier entry.
    const SendIntent fileOnly = pending(QString(), State::failed, target(), writeFile("a.png", "png"));
    runTask(model->discard(fileOnly.id()));
    EXPECT_EQ(model->status(), QStringLiteral("Message discarded"));
    EXPECT_EQ(pasteboard.strings.size(), 1);
}

TEST_F(PendingSends, DiscardLeavesSendsInFlightAndSendsTheCacheRefusesInPlace) {
    const SendIntent flying = pending(QStringLiteral("flying"));
    // Discard does nothing while the send is in flight, so the stored intent survives.
    model->setInFlightSends({flying.id()});
    runTask(model->discard(flying.id()));
    EXPECT_TRUE(stored(flying.id()));
    model->setInFlightSends({});

    // The cache now says confirmed while the model still lists the failed copy. The cache refuses
    // the removal, so discard must report an issue and keep both the pending entry and its row.
    SendIntent confirmed = flying;
    confirmed.state = State::confirmed;
    runTask(cache->updateSendIntent(confirmed));
    model->setDraftText(QStringLiteral("busy"));
    runTask(model->discard(flying.id()));
    ASSERT_TRUE(model->issue());
    EXPECT_TRUE(model->issue()->startsWith(QStringLiteral("The unsent message could not be discarded. ")));
    EXPECT_EQ(model->pendingOperations().size(), 1);
    EXPECT_TRUE(AppModel::indexOfMessage(flying.id(), model->messages()));
}

// A send that reached memory only (a shared meeting link, say) is stored when it is queued, and
// discarding one that the cache never held still removes it.
TEST_F(PendingSends, SendsTheCacheNeverHeldAreStoredWhenQueuedAndCanBeDiscarded) {
    // Offline, perform cannot post, so it stores the send as prepared for a later drain.
    model->setOnline(false);
    const SendIntent shared = intentFor(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    runTask(model->perform(shared, false));
    EXPECT_EQ(stored(shared.id())->state, State::prepared);

    const SendIntent memoryOnly = intentFor(QStringLiteral("never stored"), State::failed);
    model->setPendingOperations(model->pendingOperations() + QList<SendIntent>{memoryOnly});
    model->setDraftText(QStringLiteral("busy"));
    runTask(model->discard(memoryOnly.id()));
    EXPECT_FALSE(model->issue());
    EXPECT_EQ(model->status(), QStringLiteral("Message discarded · text copied to the clipboard"));
    // The one left is the shared link queued above; only the memory-only send was removed.
    EXPECT_EQ(model->pendingOperations().size(), 1);
}

// Discard and recovery hold the send while they wait for the cache: a drain or a retry meanwhile
// must neither post it nor store it again.
TEST_F(PendingSends, NothingSendsAnIntentThatDiscardOrRecoveryIsSettling) {
    const SendIntent discarded = pending(QStringLiteral("discarded"), State::prepared);
    // Discard is started but not awaited, so the drain and the retry below run while it is still
    // settling. The prepared state matters, as it is what a drain would otherwise send.
    Started<void> discarding(model->discard(discarded.id()));
    runTask(model->drainOfflineQueue());
    runTask(model->retry(discarded.id()));
    discarding.result();

    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    // The same race for recovery, this time against a direct perform, which could both post the
    // intent and write it back to the cache.
    const SendIntent recovered = pending(QStringLiteral("recovered"), State::prepared, target("spaces/B"), file);
    Started<void> recovering(model->recover(recovered));
    runTask(model->perform(recovered, false));
    recovering.result();

    EXPECT_TRUE(chat->sentIntents.isEmpty());
    // An intent found here would have been stored again after discard or recovery removed it, and
    // would be sent on a later start.
    EXPECT_TRUE(runTask(cache->sendIntents()).isEmpty());
    EXPECT_TRUE(model->pendingOperations().isEmpty());
}

TEST_F(PendingSends, RetryRecoversASendWhoseFileWasNeverRecordedIntoItsComposer) {
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    // The intent names a file but carries no uploaded attachment, so retry cannot simply post it
    // and turns into a recovery.
    const SendIntent intent = pending(QStringLiteral("see attached"), State::failed, target(), file);
    Started<void> retrying(model->retry(intent.id()));
    // Text and file are in the composer as soon as retry has started; the intent leaves the cache
    // and the pending list by the time it finishes.
    EXPECT_EQ(model->draftText(), QStringLiteral("see attached")) << "before the cache answers";
    EXPECT_EQ(model->stagedFile(), file);
    retrying.result();
    EXPECT_EQ(model->status(), QStringLiteral("Draft recovered · review or replace the attachment before sending"));
    EXPECT_FALSE(stored(intent.id()));
    EXPECT_TRUE(model->pendingOperations().isEmpty());
    EXPECT_FALSE(AppModel::indexOfMessage(intent.id(), model->messages()));
    EXPECT_TRUE(chat->sentIntents.isEmpty());
}

TEST_F(PendingSends, RecoveryKeepsWhatTheComposerOrTheCacheHoldsNewer) {
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    const SendIntent intent = pending(QStringLiteral("see attached"), State::failed, target(), file);

    // First refusal: the composer holds other text, which recovery must not overwrite.
    model->setDraftText(QStringLiteral("something else"));
    runTask(model->recover(intent));
    EXPECT_EQ(model->issue(), QStringLiteral("Finish your current draft before recovering the attachment."));
    EXPECT_EQ(model->draftText(), QStringLiteral("something else"));

    // Emptying the composer gets past the first check, so the second refusal comes from the newer
    // draft in the cache. The recovered text must then be taken out of the composer again, and the
    // intent stays stored.
    model->loadDraftIntoComposer(std::nullopt);
    runTask(cache->saveDraft(ChatDraft{target(), QStringLiteral("newer draft"), std::nullopt, clock.wallNow()}));
    runTask(model->recover(intent));
    EXPECT_EQ(model->issue(),
              QStringLiteral("Finish the newer draft in this conversation or thread before recovering the attachment."));
    EXPECT_EQ(model->draftText(), QString()) << "the composer shows again what it showed";
    EXPECT_TRUE(stored(intent.id()));

    // A stored draft without text or file does not block recovery. With another conversation
    // selected, the text goes to the stored draft of the send's own target and the visible
    // composer stays empty.
    runTask(cache->saveDraft(ChatDraft{target(), QString(), std::nullopt, clock.wallNow()}));
    model->setSelectedID(QStringLiteral("spaces/B"));
    runTask(model->recover(intent));
    EXPECT_EQ(model->status(), QStringLiteral("Draft recovered in its original thread"));
    EXPECT_EQ(storedDraftText(target()), QStringLiteral("see attached"));
    EXPECT_EQ(model->draftText(), QString());
}

class PendingSendsAtStart : public SessionTest {};

// Restarted while online, the queued sends leave once the session is up.
TEST_F(PendingSendsAtStart, TheFirstBootstrapDrainsTheQueue) {
    const Conversation a = conversation(QStringLiteral("spaces/A"));
    const SendIntent queued = intent(a.id, SendIntent::State::prepared);
    // The cache must be filled before bootstrap, which reads the queued send from it.
    seedCache({a}, {queued});
    backEnd->pages.insert(QString(), Page<Conversation>{{a}, std::nullopt});
    runTask(model->bootstrap());
    // The drained send can outlast bootstrap itself, so the test waits until nothing is pending or
    // in flight before counting what was posted.
    ASSERT_TRUE(waitUntil([&] { return model->pendingOperations().isEmpty() && model->inFlightSends().isEmpty(); }));
    ASSERT_EQ(backEnd->sentIntents.size(), 1);
    EXPECT_EQ(backEnd->sentIntents.first().id(), queued.id());
}

} // namespace
