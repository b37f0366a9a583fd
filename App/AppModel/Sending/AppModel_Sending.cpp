// The send pipeline: the composer's send, and the road of one intent from the optimistic row to
// the confirmed message in the cache. Every change of the intent is stored before the step it
// announces, so that a restart at any point knows what may already have reached the server.

#include "App/AppModel/Sending/AppModelSendRun.h"

#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Platform/BackgroundWork.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

#include <qcoro/qcorofuture.h>

namespace orvane {

namespace {

// The QPointer is a copy held in the coroutine's own frame, so a model destroyed before the body
// runs makes the call do nothing.
QCoro::Task<void> sendOf(QPointer<AppModel> model) {
    if (model)
        co_await model->send();
}

// Called after waits, since the session can end or the model go during any of them. The steps
// dereference run.model after it without a check of their own, and the exception leaves
// runSendSteps for perform to handle.
void guard(const AppModel::SendRun &run) {
    if (!run.current())
        throw SendSessionEnded{};
}

// Tests the model itself, because some steps are announced with no guard since the last wait.
void before(const AppModel::SendRun &run, AppModel::SendStep step) {
    if (run.model && run.model->sendStepObserver)
        run.model->sendStepObserver(step);
}

} // namespace

void AppModel::startSending() {
    sendOf(QPointer(this));
}

// A composer command is used up here and never becomes a message. When sending is refused, only a
// deleted thread, looked at first, and a missing account with text typed are explained; other
// refusals, such as an empty draft, stay silent.
QCoro::Task<void> AppModel::send() {
    if (runComposerCommand())
        co_return;
    const std::optional<ComposeTarget> target = composeTarget();
    if (canSend() && target) {
        SendIntent intent(QUuid::createUuid(), *target, m_draftText, m_stagedFile, std::nullopt,
                          m_environment.clock->wallNow(), std::nullopt, SendIntent::State::prepared);
        co_await perform(std::move(intent), true);
        co_return;
    }
    if (m_thread && m_thread->isDeleted)
        setIssue(QStringLiteral("This thread was deleted, so replies can't be sent. Close the thread; your draft stays "
                                "here."));
    else if (!m_account && !m_draftText.isEmpty())
        setIssue(QStringLiteral("Sign in to send. Your message stays in the composer."));
}

QCoro::Task<FileFingerprint> AppModel::fingerprintStagedFile(QUrl fileURL) {
    // The background work captures only the URL, and nothing of the model is used after the wait,
    // so the model may go meanwhile.
    const QFuture<FileFingerprint> fingerprinting =
        inBackground([fileURL]() { return FileFingerprint::contentsOf(fileURL); });
    co_return co_await fingerprinting;
}

// Admission and set-up have no suspension point, so the optimistic row, the emptied composer and
// the place in the conversation's order appear together.
QCoro::Task<void> AppModel::perform(SendIntent intent, bool fromComposer) {
    // An intent already under way or still settling is left alone, so a second retry of the same
    // id cannot post it twice.
    if (m_inFlightSends.contains(intent.id()) || settlingSends.contains(intent.id()))
        co_return;
    if (!service || !repository) {
        if (fromComposer)
            setIssue(QStringLiteral("Still connecting. Your message stays in the composer."));
        co_return;
    }
    // An intent prepared under one account is never sent under another.
    if (!m_account || m_account->id != intent.target().accountID)
        co_return;

    SendRun run{intent};
    run.model = this;
    run.session = sessionVersion;
    // The run keeps its own cache and service, as the model's may be replaced while it waits.
    run.cache = repository;
    run.chat = service;
    run.key = intent.target().spaceID;
    run.fromComposer = fromComposer;
    QSet<QUuid> inFlight = m_inFlightSends;
    inFlight.insert(intent.id());
    setInFlightSends(std::move(inFlight));
    publishOptimisticMessage(intent);
    if (fromComposer) {
        if (draftTask)
            draftTask->cancel();
        loadDraftIntoComposer(std::nullopt);
    }
    // Read after the composer was emptied, so that the emptying itself does not look like a later
    // edit.
    run.revision = composerRevision;
    // Sends to one conversation form a chain: with A under way, B takes A's tail and leaves its
    // own, which C then takes. The old tail must be read before the new one replaces it, or a send
    // would wait for itself.
    std::shared_ptr<SendTail> previous;
    if (const auto found = sendTails.find(run.key); found != sendTails.end())
        previous = found->second;
    run.tail = std::make_shared<SendTail>();
    sendTails[run.key] = run.tail;
    setStatus(QStringLiteral("Sending…"));

    // A catch block cannot contain co_await, so the exception is kept and handled after it.
    std::exception_ptr failure;
    try {
        co_await runSendSteps(run, std::move(previous));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await finishFailedSend(run, failure);
    else
        closeSend(run);
}

QCoro::Task<void> AppModel::runSendSteps(SendRun &run, std::shared_ptr<SendTail> previous) {
    SendIntent &intent = run.intent;
    if (run.fromComposer) {
        // Stays false if the write throws, which tells the failure handling that the cache may not
        // hold this intent.
        run.recorded = false;
        before(run, SendStep::record);
        co_await run.cache->recordSendIntent(intent);
        run.recorded = true;
        guard(run);
        run.model->upsertPendingOperation(intent);
        if (intent.fileURL()) {
            before(run, SendStep::fingerprint);
            const FileFingerprint fingerprint = co_await fingerprintStagedFile(*intent.fileURL());
            guard(run);
            // Built beside the old intent, which is replaced only once the cache has accepted the
            // fingerprint.
            SendIntent fingerprinted(intent.id(), intent.target(), intent.text(), intent.fileURL(), fingerprint,
                                     intent.createdAt(), std::nullopt, SendIntent::State::prepared);
            std::exception_ptr unstored;
            try {
                before(run, SendStep::storeFingerprint);
                co_await run.cache->recordSendIntentFingerprint(fingerprinted);
            } catch (...) {
                unstored = std::current_exception();
            }
            if (unstored) {
                // The cache still holds the intent without a fingerprint; so must memory, or every
                // later write of it would be refused and its row could not offer recovery.
                run.fingerprintUnstored = true;
                std::rethrow_exception(unstored);
            }
            intent = fingerprinted;
            guard(run);
            run.model->upsertPendingOperation(intent);
        }
    } else {
        guard(run);
    }

    before(run, SendStep::waitForPrevious);
    // The wait comes after recording, so a message queued behind a slow one already survives a
    // restart.
    if (previous)
        co_await previous->ended();
    guard(run);

    // Checked after the wait, during which the network may have gone or returned.
    if (!run.model->online()) {
        // A retry that had stopped in uploading with a failure goes back to prepared without one.
        // A new composer send is prepared and stored already, so it skips the write below.
        const bool reset = intent.state != SendIntent::State::prepared || intent.failure;
        if (reset) {
            intent.state = SendIntent::State::prepared;
            intent.failure.reset();
        }
        // A send the cache may not hold yet (a shared meeting link, an earlier failure to record)
        // is stored too, so that it survives a restart and can be discarded.
        before(run, SendStep::storeQueued);
        if (reset || !run.fromComposer)
            co_await run.cache->updateSendIntent(intent);
        guard(run);
        AppModel &model = *run.model;
        model.upsertPendingOperation(intent);
        model.markOptimisticMessage(intent.id(), ChatMessage::Delivery::failed);
        model.setStatus(QStringLiteral("Queued — sends when you're back online"));
        co_return;
    }

    before(run, SendStep::readGeneration);
    // Read before the transfer and handed to storeMessages at the end, so the message is stored
    // under the access that held before it was posted.
    const qint64 generation = co_await run.cache->accessGeneration(run.key);
    // A composer send took its fingerprint moments ago; a retry may come much later, so the file
    // is read again and compared. Once uploaded, the local file no longer matters.
    if (!run.fromComposer && intent.fileURL() && !intent.uploadedAttachment) {
        if (!intent.fileFingerprint())
            throw ChatError::invalidInput(QStringLiteral(
                "Choose the attachment again before sending; its original content was not recorded."));
        before(run, SendStep::fingerprint);
        const FileFingerprint current = co_await fingerprintStagedFile(*intent.fileURL());
        if (current != *intent.fileFingerprint())
            throw ChatError::invalidInput(QStringLiteral(
                "The attachment changed after this send was prepared. Start a new message with the updated file."));
    }
    guard(run);
    before(run, SendStep::storeBeforeTransfer);
    co_await run.cache->updateSendIntent(intent);
    guard(run);

    // A retry whose upload was stored goes straight to posting.
    if (intent.fileURL() && !intent.uploadedAttachment) {
        intent.state = SendIntent::State::uploading;
        run.model->setStatus(QStringLiteral("Uploading attachment…"));
        before(run, SendStep::storeUploading);
        co_await run.cache->updateSendIntent(intent);
        guard(run);
        before(run, SendStep::upload);
        const UploadedAttachment uploaded = co_await run.chat->upload(*intent.fileURL(), run.key, CancelToken::none());
        guard(run);
        intent.uploadedAttachment = uploaded;
        before(run, SendStep::storeUpload);
        co_await run.cache->updateSendIntent(intent);
        guard(run);
    }

    // The intent counts as posting only once that is stored: a failed write has posted nothing.
    SendIntent posting = intent;
    posting.state = SendIntent::State::posting;
    run.model->setStatus(QStringLiteral("Posting message…"));
    before(run, SendStep::storePosting);
    co_await run.cache->updateSendIntent(posting);
    // Taken over before the guard, so that an ended session leaves memory and cache agreeing on
    // posting.
    intent = posting;
    guard(run);
    if (const auto publication = run.model->sendPublications.find(intent.id());
        publication != run.model->sendPublications.end())
        publication->posting = true;
    before(run, SendStep::post);
    const ChatMessage message = co_await run.chat->send(intent, CancelToken::none());

    // If the session ended during the post, the intent stays stored as posting, the state of a
    // send whose answer is not known.
    guard(run);
    intent.state = SendIntent::State::confirmed;
    intent.confirmedMessageID = message.id;
    intent.failure.reset();
    // Memory is confirmed before the two writes, so if one throws, the failure handling receives a
    // confirmed intent with its message id, not one still to be posted.
    run.model->applyConfirmedSend(intent.id(), message);
    run.model->upsertPendingOperation(intent);
    before(run, SendStep::storeConfirmed);
    co_await run.cache->updateSendIntent(intent);
    // No guard stands between the two writes: the message is posted, so both are attempted even if
    // the session has ended.
    before(run, SendStep::storeMessage);
    QList<ChatMessage> posted{message};
    QHash<QString, qint64> generations;
    generations.insert(run.key, generation);
    co_await run.cache->storeMessages(std::move(posted), std::move(generations));
    guard(run);
    run.model->setStatus(run.model->isDemo() ? QStringLiteral("Demo message saved locally")
                                             : QStringLiteral("Message sent"));
}

} // namespace orvane
