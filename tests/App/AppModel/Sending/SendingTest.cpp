/*
 * Follows whole sends from the composer to the row, the stored intent, the post and the
 * confirmation, using a fake chat service and a cache. A gate on the fake holds a post open so
 * that a test can look at the state midway, and an empty inFlightSends marks the end. Sends within
 * one conversation wait for each other, while other conversations go on. The offline drain, retry
 * and discard work on that same order, and the tests check the model and the cache side by side.
 */
#include "SendingTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Kind = PendingSendControlState::Kind;
using State = SendIntent::State;

class Sending : public SendingTest {};

TEST_F(Sending, ASendShowsBeforeAnyWaitIsStoredBeforeItPostsAndKeepsItsRowWhenConfirmed) {
    chat->sendGate = Gate();
    model->setDraftText(QStringLiteral("Hi <users/2>"));
    model->startSending();

    // Nothing has been waited for since startSending, so the row, the emptied composer and the
    // status must all be set before that call returns.
    ASSERT_EQ(model->messages().size(), 1);
    const QUuid id = lastOwnRow();
    EXPECT_EQ(model->messages().first().delivery, ChatMessage::Delivery::sending);
    EXPECT_EQ(model->draftText(), QString());
    EXPECT_EQ(model->status(), QStringLiteral("Sending…"));
    EXPECT_EQ(model->pendingSendControlState(idText(id)), (PendingSendControlState{Kind::sending, std::nullopt}));

    // The post has reached the fake but is held by the gate, so the cache is read as it stood
    // before any answer.
    ASSERT_TRUE(waitUntil([&] { return chat->sentIntents.size() == 1; }));
    EXPECT_EQ(chat->sentIntents.first().id(), id) << "the intent's id is the post's request id";
    EXPECT_EQ(stored(id)->state, State::posting) << "stored before the post";
    // A missing draft and an empty one count the same here.
    EXPECT_EQ(storedDraftText(target()).value_or(QString()), QString()) << "the sent text is not kept as a draft";

    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    EXPECT_EQ(model->status(), QStringLiteral("Message sent"));
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages().first().id, QStringLiteral("spaces/A/messages/1"));
    // The message id changes from the send's to the server's, while the render id stays, so the
    // view keeps one row throughout.
    EXPECT_EQ(model->timeline().rows().first().renderID, idText(id)) << "the row keeps its identity";
    EXPECT_TRUE(model->pendingOperations().isEmpty());
    // Finished sends must leave no queue entry or publication behind.
    EXPECT_TRUE(model->sendTails.empty());
    EXPECT_TRUE(model->sendPublications.isEmpty());
    EXPECT_EQ(stored(id)->state, State::confirmed);
    EXPECT_EQ(stored(id)->confirmedMessageID, QStringLiteral("spaces/A/messages/1"));
}

TEST_F(Sending, OneConversationsSendsLeaveInOrderThreadsIncludedWhileOthersGoSideBySide) {
    chat->sendGate = Gate();
    model->setDraftText(QStringLiteral("one"));
    model->startSending();
    ChatMessage root = message(QStringLiteral("spaces/A/messages/root"));
    root.threadID = QStringLiteral("spaces/A/threads/t");
    // With a thread open the composer sends into it, so the second message is a reply in the space
    // of the first.
    model->setThread(root);
    model->setDraftText(QStringLiteral("two, in the thread"));
    model->startSending();
    model->setThread(std::nullopt);
    model->setSelectedID(QStringLiteral("spaces/B"));
    model->setDraftText(QStringLiteral("three, elsewhere"));
    model->startSending();

    ASSERT_TRUE(waitUntil([&] { return chat->sentIntents.size() == 2; }));
    // Gives the reply a chance to overtake before the count is checked again. Only "one" and
    // "three, elsewhere" may be out, because a thread shares its conversation's order.
    runPendingEvents();
    ASSERT_EQ(chat->sentIntents.size(), 2) << "the thread reply waits for the first send";
    EXPECT_EQ(chat->sentIntents.at(1).text(), QStringLiteral("three, elsewhere"));
    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    ASSERT_EQ(chat->sentIntents.size(), 3);
    EXPECT_EQ(chat->sentIntents.at(2).text(), QStringLiteral("two, in the thread"));
    EXPECT_EQ(chat->sentIntents.at(2).target().threadID, QStringLiteral("spaces/A/threads/t"));
}

TEST_F(Sending, OfflineSendsAreQueuedStoredAndLeaveInOrderWhenTheDrainRuns) {
    model->setOnline(false);
    const QUuid first = sendNow(QStringLiteral("one"));
    const QUuid second = sendNow(QStringLiteral("two"));
    EXPECT_EQ(model->status(), QStringLiteral("Queued — sends when you're back online"));
    // A queued row also has delivery failed; the queued control is what tells it from a send that
    // went wrong.
    EXPECT_EQ(model->messages().first().delivery, ChatMessage::Delivery::failed);
    ASSERT_EQ(model->pendingOperations().size(), 2);
    EXPECT_EQ(stored(first)->state, State::prepared);
    EXPECT_EQ(model->pendingSendControlState(idText(second)), (PendingSendControlState{Kind::queued, std::nullopt}));
    EXPECT_TRUE(chat->sentIntents.isEmpty());

    runTask(model->drainOfflineQueue());
    // A drain while offline leaves the queue as it is, so the next one can still send both in
    // order.
    EXPECT_TRUE(chat->sentIntents.isEmpty()) << "still offline";
    model->setOnline(true);
    runTask(model->drainOfflineQueue());
    ASSERT_EQ(chat->sentIntents.size(), 2);
    EXPECT_EQ(chat->sentIntents.at(0).id(), first);
    EXPECT_EQ(chat->sentIntents.at(1).id(), second);
    EXPECT_TRUE(model->pendingOperations().isEmpty());
}

TEST_F(Sending, TheDrainSendsOnlyPreparedRecordedIntentsOfTheAccountAndStopsWhenTheNetworkDrops) {
    const QUrl file = writeFile(QStringLiteral("notes.txt"), "notes");
    const SendIntent first = intentFor(QStringLiteral("first"));
    const SendIntent second = intentFor(QStringLiteral("second"));
    // Each entry is passed over for a reason of its own: its state, a file without a fingerprint,
    // or another account. The posting one is in another space because there it can't hold back the
    // sends in spaces/A.
    const QList<SendIntent> skipped = {
        intentFor(QStringLiteral("failed"), State::failed),
        intentFor(QStringLiteral("ambiguous"), State::ambiguous),
        intentFor(QStringLiteral("posting elsewhere"), State::posting, target(QStringLiteral("spaces/B"))),
        intentFor(QStringLiteral("file never recorded"), State::prepared, target(), file),
        intentFor(QStringLiteral("other account"), State::prepared, {"users/9", "spaces/A", std::nullopt}),
    };
    // The skipped intents stand between the two sendable ones, so the drain has to pass them to
    // reach the second.
    model->setPendingOperations(QList<SendIntent>{first} + skipped + QList<SendIntent>{second});
    // The network drops as the first post begins, while no post has been recorded. That post still
    // completes, and the drain stops before the second.
    model->sendStepObserver = [&](AppModel::SendStep step) {
        if (step == AppModel::SendStep::post && chat->sentIntents.isEmpty())
            model->setOnline(false);
    };

    runTask(model->drainOfflineQueue());
    QStringList sent;
    for (const SendIntent &intent : std::as_const(chat->sentIntents))
        sent.append(intent.text());
    EXPECT_EQ(sent, (QStringList{"first"})) << "the network dropped during the first post";

    model->sendStepObserver = nullptr;
    model->setOnline(true);
    runTask(model->drainOfflineQueue());
    sent.clear();
    for (const SendIntent &intent : std::as_const(chat->sentIntents))
        sent.append(intent.text());
    EXPECT_EQ(sent, (QStringList{"first", "second"}));
    // Both sent intents have left the list, and the five skipped ones remain.
    EXPECT_EQ(model->pendingOperations().size(), skipped.size());
}

TEST_F(Sending, ASendLeftPostingOrUploadingHoldsBackItsConversationsQueueUntilItIsRetriedOrDiscarded) {
    const QUrl file = writeFile(QStringLiteral("notes.txt"), "notes");
    const ComposeTarget inB = target(QStringLiteral("spaces/B"));
    const SendIntent posting = intentFor(QStringLiteral("posting in A"), State::posting);
    const SendIntent uploading =
        intentFor(QStringLiteral("uploading in B"), State::uploading, inB, file, FileFingerprint::contentsOf(file));
    // In each space an interrupted send stands before a prepared one. The first may already have
    // reached the server, or may still be posted, so the queued one has to wait.
    model->setPendingOperations({posting, intentFor(QStringLiteral("then A")), uploading,
                                 intentFor(QStringLiteral("then B"), State::prepared, inB)});
    const auto sent = [&] {
        QStringList texts;
        for (const SendIntent &intent : std::as_const(chat->sentIntents))
            texts.append(intent.text());
        return texts;
    };

    runTask(model->drainOfflineQueue());
    EXPECT_EQ(sent(), QStringList()) << "neither queued send overtakes the one before it";
    runTask(model->retry(posting.id()));
    // The retry sends the interrupted message and then frees the queue behind it, without another
    // drain.
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2 && model->inFlightSends().isEmpty(); }));
    runTask(model->discard(uploading.id()));
    // Discarding posts nothing for the upload itself; the third post is the message that waited
    // behind it.
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 3 && model->inFlightSends().isEmpty(); }));
    EXPECT_EQ(sent(), (QStringList{"posting in A", "then A", "then B"}));
    EXPECT_TRUE(model->pendingOperations().isEmpty());
}

TEST_F(Sending, AFileIsFingerprintedUploadedOnceAndAResendReusesTheUpload) {
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    ASSERT_TRUE(model->stageAttachments({file}));
    // The error comes from the post, after the upload has finished, which leaves the send
    // ambiguous with its upload recorded.
    chat->sendError = std::make_exception_ptr(ChatError::server(503));
    // The text is empty: a staged file alone is enough to send.
    const QUuid id = sendNow(QString());

    EXPECT_EQ(model->status(), QStringLiteral("Attachment uploaded · message not confirmed"));
    EXPECT_EQ(model->issue(), ChatError::server(503).errorDescription());
    EXPECT_EQ(model->pendingSendControlState(idText(id)), (PendingSendControlState{Kind::unconfirmed, std::nullopt}));
    const SendIntent ambiguous = *stored(id);
    EXPECT_EQ(ambiguous.state, State::ambiguous);
    // "the plan" is 8 bytes long.
    EXPECT_EQ(ambiguous.fileFingerprint()->size, 8);
    EXPECT_TRUE(ambiguous.uploadedAttachment);
    EXPECT_EQ(model->stagedFile(), std::nullopt) << "a send with a recorded file never returns to the composer";
    EXPECT_EQ(model->messages().first().attachments.first().id, QStringLiteral("pending/") + idText(id));

    chat->sendError = nullptr;
    runTask(model->retry(id));
    // The retry posts again, which makes two posts, but the upload count stays at one because the
    // recorded upload is reused.
    EXPECT_EQ(chat->uploads.size(), 1);
    ASSERT_EQ(chat->sentIntents.size(), 2);
    EXPECT_EQ(chat->sentIntents.last().uploadedAttachment, ambiguous.uploadedAttachment);
    EXPECT_EQ(model->status(), QStringLiteral("Message sent"));
    EXPECT_FALSE(model->issue()) << "retry clears the issue line";
}

TEST_F(Sending, AResendChecksItsFileAgainstTheRecordedContent) {
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    // Taken before the loop rewrites the file, so it describes the 8 original bytes. The second
    // case then finds 17.
    const FileFingerprint original = FileFingerprint::contentsOf(file);
    struct Case {
        std::optional<FileFingerprint> fingerprint;
        QByteArray contentAtResend;
        QString issue;
    };
    const Case cases[] = {
        {std::nullopt, "the plan",
         "Choose the attachment again before sending; its original content was not recorded."},
        {original, "the plan, changed",
         "The attachment changed after this send was prepared. Start a new message with the updated file."},
    };
    for (const Case &c : cases) {
        // The first case writes the same content as before and is still refused, since without a
        // recorded fingerprint there is nothing to compare it with.
        writeFile(QStringLiteral("plan.pdf"), c.contentAtResend);
        const SendIntent intent = intentFor(QString(), State::failed, target(), file, c.fingerprint);
        runTask(model->perform(intent, false));
        EXPECT_EQ(model->issue(), c.issue);
        EXPECT_EQ(stored(intent.id())->state, State::failed);
        // The check comes before the upload, so a refused file is never sent to the service.
        EXPECT_TRUE(chat->uploads.isEmpty());
    }
}

TEST_F(Sending, RefusalsLeaveTheComposerAsItWas) {
    ChatMessage deletedRoot = message(QStringLiteral("spaces/A/messages/root"));
    deletedRoot.threadID = QStringLiteral("spaces/A/threads/t");
    deletedRoot.isDeleted = true;
    model->setThread(deletedRoot);
    model->setDraftText(QStringLiteral("reply"));
    runTask(model->send());
    EXPECT_EQ(model->issue(), QStringLiteral("This thread was deleted, so replies can't be sent. Close the thread; "
                                             "your draft stays here."));
    model->setThread(std::nullopt);

    model->service.reset();
    runTask(model->send());
    EXPECT_EQ(model->issue(), QStringLiteral("Still connecting. Your message stays in the composer."));
    // Puts the service back, so that the last refusal can only come from the missing account.
    model->service = chat;

    model->setAccount(std::nullopt);
    // Blank text still gets the sign-in message, so the account is checked before whether there is
    // anything to send.
    model->setDraftText(QStringLiteral("  "));
    runTask(model->send());
    EXPECT_EQ(model->issue(), QStringLiteral("Sign in to send. Your message stays in the composer."));
    EXPECT_EQ(model->draftText(), QStringLiteral("  "));
    EXPECT_TRUE(chat->sentIntents.isEmpty());
    // A refusal must also leave the cache without an intent, or a later run could find a send the
    // user never made.
    EXPECT_TRUE(runTask(cache->sendIntents()).isEmpty());
}

TEST_F(Sending, CommandsRunAndNothingIsPostedWithoutSomethingToSend) {
    model->setDraftText(QStringLiteral("/help"));
    runTask(model->send());
    EXPECT_TRUE(model->composerHelp());
    // Closes the help again before the next input is tried.
    model->setComposerHelp(false);
    model->setDraftText(QStringLiteral("   \n"));
    runTask(model->send());
    // While the palette is open, even sendable text is not sent, and it stays in the composer.
    model->setPalette(true);
    model->setDraftText(QStringLiteral("hello"));
    runTask(model->send());
    EXPECT_TRUE(chat->sentIntents.isEmpty());
    EXPECT_EQ(model->draftText(), QStringLiteral("hello"));
}

TEST_F(Sending, ASendWhoseSessionEndsWhileItWaitsEndsSilently) {
    chat->sendGate = Gate();
    model->setDraftText(QStringLiteral("late"));
    model->startSending();
    ASSERT_TRUE(waitUntil([&] { return chat->sentIntents.size() == 1; }));
    const QUuid id = lastOwnRow();
    // Changes the session while the post is held. When the answer arrives the send finds a
    // different version and stops without touching the status or the cache.
    ++model->sessionVersion;
    chat->sendGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    EXPECT_EQ(model->status(), QStringLiteral("Posting message…"));
    EXPECT_EQ(stored(id)->state, State::posting) << "nothing more is written";
    // The queue entry is removed even so, since later sends to the conversation would otherwise
    // wait for one that has ended.
    EXPECT_TRUE(model->sendTails.empty());
}

// A save whose wait ended just before the send must not store the sent text back as the draft.
TEST_F(Sending, ADebouncedSaveCancelledBySendingNeverStores) {
    model->setDraftText(QStringLiteral("about to send"));
    // This ends the save's wait, but no events have run yet, so the save is due and has not stored
    // anything when the send begins.
    clock.advance(AppModel::kDraftSaveDelaySeconds);
    const QUuid id = sendNow(QStringLiteral("about to send"));
    // Lets the overdue save resume. If the send had not cancelled it, it would now write the sent
    // text back as a draft.
    runPendingEvents();
    EXPECT_EQ(stored(id)->state, State::confirmed);
    EXPECT_EQ(storedDraftText(target()).value_or(QString()), QString());
}

} // namespace
