// How a send ends when one of its steps throws, and the closing steps every run ends with.

#include "App/AppModel/Sending/AppModelSendRun.h"

#include "App/AppModel/ErrorDescription.h"
#include "Platform/Clock.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// The confirmed state is tested first because a delivered message may also have an uploaded
// attachment. If the upload worked and the posting threw, the second text applies.
QString statusAfterFailure(const SendIntent &intent) {
    if (intent.state == SendIntent::State::confirmed)
        return QStringLiteral("Message sent · cache needs refresh");
    if (intent.uploadedAttachment)
        return QStringLiteral("Attachment uploaded · message not confirmed");
    return QStringLiteral("Message not confirmed");
}

} // namespace

QCoro::Task<void> AppModel::finishFailedSend(SendRun &run, std::exception_ptr error) {
    // The session this send belonged to is over, so no issue or status is shown and only the
    // closing steps run.
    if (!run.current()) {
        closeSend(run);
        co_return;
    }
    SendIntent &intent = run.intent;
    AppModel &model = *run.model;
    const QString description = errors::userFacingDescription(error);
    if (intent.state != SendIntent::State::confirmed) {
        // Once posting has begun the message may have arrived, so the result is ambiguous; at any
        // earlier step it has plainly failed.
        intent.state = intent.state == SendIntent::State::posting ? SendIntent::State::ambiguous
                                                                  : SendIntent::State::failed;
        intent.failure = description;
        model.markOptimisticMessage(intent.id(), ChatMessage::Delivery::failed);
        model.upsertPendingOperation(intent);
    }
    // Without a message this ends the holding and puts messages held during posting back into the
    // lists.
    model.applyConfirmedSend(intent.id(), std::nullopt);
    model.setIssue(description);
    model.setStatus(statusAfterFailure(intent));

    // True when the pending record alone would not be enough to send again: it was never stored,
    // or its file has no fingerprint.
    const bool unrecordedContent = !run.recorded || (intent.fileURL() && !intent.fileFingerprint());
    // The content returns to the composer only if the send came from there and the composer has
    // not changed since.
    if (run.fromComposer && unrecordedContent && !run.fingerprintUnstored && model.composeTarget() == intent.target() &&
        model.composerRevision == run.revision) {
        model.loadDraftIntoComposer(
            ChatDraft{intent.target(), intent.text(), intent.fileURL(), model.m_environment.clock->wallNow()});
        co_await model.saveDraftNow();
        // The saved draft now carries the content, so keeping the unrecorded send would show it
        // twice. The model is checked again because saving suspended.
        if (!run.recorded && run.model)
            run.model->removePendingSend(intent.id());
    }
    // A confirmed intent is written again too: the failed write may have been its confirmation,
    // and a cache left at posting would show the delivered message unconfirmed after a restart.
    if (run.recorded) {
        try {
            co_await run.cache->updateSendIntent(intent);
        } catch (...) {
        }
    }
    closeSend(run);
}

void AppModel::closeSend(SendRun &run) {
    // Finished even when the model is gone, so that whatever waits on this tail is not left
    // waiting.
    run.tail->finish();
    AppModel *model = run.model;
    if (!model)
        return;
    // A later send may have put its own tail under this key, and that one must stay.
    if (const auto found = model->sendTails.find(run.key); found != model->sendTails.end() && found->second == run.tail)
        model->sendTails.erase(found);
    model->sendPublications.remove(run.intent.id());
    if (model->m_inFlightSends.contains(run.intent.id())) {
        // Changed on a copy and handed over through the setter, so the set is not altered behind
        // the setter's back.
        QSet<QUuid> inFlight = model->m_inFlightSends;
        inFlight.remove(run.intent.id());
        model->setInFlightSends(std::move(inFlight));
    }
}

} // namespace orvane
