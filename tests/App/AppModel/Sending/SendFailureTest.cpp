/*
 * Makes composer sends throw a network error at a chosen step, then checks what is left of them:
 * the cached intent, the status and issue lines, the composer, the message row and its control.
 * The step decides the outcome. An error while recording leaves nothing in the cache, a later one
 * before the post leaves the intent failed, one at the post leaves it ambiguous, and one after the
 * post leaves it confirmed. An observer stays in place until it is replaced, so it has to be set
 * before the send or retry it is meant for.
 */
#include "SendingTestSupport.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Kind = PendingSendControlState::Kind;
using State = SendIntent::State;
using Step = AppModel::SendStep;

class SendFailure : public SendingTest {
protected:
    // Fails the send at `failing`, as if that step had thrown before it changed anything.
    void failAt(Step failing) {
        // Captures the step by value because the observer outlives this call. It replaces the
        // previous observer and throws each time the step is reached, retries included.
        model->sendStepObserver = [failing](Step step) {
            if (step == failing)
                throw ChatError::network();
        };
    }
};

// The outcome of a composer send by the step that fails.
TEST_F(SendFailure, EachFailingStepEndsTheSendAsItsRowSays) {
    // Being stored and going back to the composer are separate outcomes: a failed fingerprint does
    // both, while a failure to store that fingerprint leaves the intent in the cache and the
    // composer empty.
    struct Case {
        Step step;
        bool withFile;
        std::optional<State> storedState; // none: nothing stored
        QString status;
        bool backInComposer;
        std::optional<Kind> control; // none: no pending send left
    };
    const QString notConfirmed = QStringLiteral("Message not confirmed");
    const QString uploaded = QStringLiteral("Attachment uploaded · message not confirmed");
    const QString sentButCache = QStringLiteral("Message sent · cache needs refresh");
    // The post step has two rows because the status depends on whether a file had already been
    // uploaded when the error came.
    const Case cases[] = {
        {Step::record, false, std::nullopt, notConfirmed, true, std::nullopt},
        {Step::fingerprint, true, State::failed, notConfirmed, true, Kind::attachmentNotPrepared},
        // The cache keeps the intent without its fingerprint, so the row offers recovery.
        {Step::storeFingerprint, true, State::failed, notConfirmed, false, Kind::attachmentNotPrepared},
        {Step::readGeneration, false, State::failed, notConfirmed, false, Kind::failed},
        {Step::storeUploading, true, State::failed, notConfirmed, false, Kind::failed},
        {Step::upload, true, State::failed, notConfirmed, false, Kind::failed},
        {Step::storeUpload, true, State::failed, uploaded, false, Kind::failed},
        // Nothing was posted while posting could not be stored.
        {Step::storePosting, false, State::failed, notConfirmed, false, Kind::failed},
        {Step::post, false, State::ambiguous, notConfirmed, false, Kind::unconfirmed},
        {Step::post, true, State::ambiguous, uploaded, false, Kind::unconfirmed},
        // The failure path still stores the confirmation.
        {Step::storeConfirmed, false, State::confirmed, sentButCache, false, std::nullopt},
        {Step::storeMessage, false, State::confirmed, sentButCache, false, std::nullopt},
    };
    const QUrl file = writeFile(QStringLiteral("plan.pdf"), "the plan");
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.step));
        failAt(c.step);
        // Each case ends with the same error text, so an issue left over from the previous case
        // would satisfy the check below even if this send reported nothing.
        model->setIssue(std::nullopt);
        if (c.withFile) {
            ASSERT_TRUE(model->stageAttachments({file}));
        }
        const QString text = QStringLiteral("message %1").arg(int(c.step));
        const QUuid id = sendNow(text);

        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(model->issue(), ChatError::network().errorDescription());
        const std::optional<SendIntent> inCache = stored(id);
        EXPECT_EQ(inCache ? std::optional<State>(inCache->state) : std::nullopt, c.storedState);
        if (inCache && c.step == Step::storeFingerprint) {
            EXPECT_FALSE(inCache->fileFingerprint());
        }
        EXPECT_EQ(model->draftText(), c.backInComposer ? text : QString());
        EXPECT_EQ(model->stagedFile().has_value(), c.backInComposer && c.withFile);
        if (c.backInComposer) {
            EXPECT_EQ(storedDraftText(target()), text) << "the returned text is saved at once";
        }
        const std::optional<PendingSendControlState> control = model->pendingSendControlState(idText(id));
        EXPECT_EQ(control ? std::optional<Kind>(control->kind) : std::nullopt, c.control);
        const bool rowShown = AppModel::indexOfMessage(id, model->messages()).has_value();
        EXPECT_EQ(rowShown, c.storedState.has_value() && c.storedState != State::confirmed)
            << "a send never recorded leaves no row; a confirmed one shows the server's message";
        if (rowShown) {
            // Delivery is failed for an ambiguous send as well; only the control's kind tells
            // unconfirmed from failed.
            EXPECT_EQ(model->messages().at(*AppModel::indexOfMessage(id, model->messages())).delivery,
                      ChatMessage::Delivery::failed);
        }
        EXPECT_TRUE(model->inFlightSends().isEmpty());
        EXPECT_TRUE(model->sendPublications.isEmpty());
        // Loads no draft, so that the text and file a returned send put in the composer don't
        // reach the next case.
        model->loadDraftIntoComposer(std::nullopt);
    }
}

TEST_F(SendFailure, AnUnrecordedSendStaysOutOfAComposerTheUserTouched) {
    model->sendStepObserver = [this](Step step) {
        if (step == Step::record) {
            model->setDraftText(QStringLiteral("typed meanwhile"));
            throw ChatError::network();
        }
    };
    // The observer types while the send is being recorded. The model then keeps the new text and
    // holds the unrecorded send as a failed pending operation, which exists in memory only.
    const QUuid id = sendNow(QStringLiteral("first"));
    EXPECT_EQ(model->draftText(), QStringLiteral("typed meanwhile"));
    EXPECT_FALSE(stored(id));
    ASSERT_EQ(model->pendingOperations().size(), 1);
    EXPECT_EQ(model->pendingOperations().first().state, State::failed);
}

TEST_F(SendFailure, AnAmbiguousSendThatFailsAgainBeforePostingEndsFailed) {
    failAt(Step::post);
    const QUuid id = sendNow(QStringLiteral("maybe"));
    ASSERT_EQ(stored(id)->state, State::ambiguous);
    // This replaces the observer that threw at the post. The retry now stops earlier, and the
    // state moves from ambiguous to failed in both the cache and the pending list.
    failAt(Step::readGeneration);
    runTask(model->retry(id));
    EXPECT_EQ(stored(id)->state, State::failed);
    EXPECT_EQ(model->pendingOperations().first().state, State::failed);
}

TEST_F(SendFailure, TheNextSendToTheConversationGoesOnOnlyOnceTheFailedOneHasEnded) {
    int posts = 0;
    std::optional<bool> firstEndedBeforeSecondWentOn;
    model->sendStepObserver = [&](Step step) {
        // With one post counted, only the second send can arrive here. One send in flight means
        // the first has finished; two would mean it was still cleaning up.
        if (step == Step::readGeneration && posts == 1)
            firstEndedBeforeSecondWentOn = model->inFlightSends().size() == 1;
        // The count rises only at the post step: the first post makes it 1 and throws, the second
        // makes it 2 and goes through.
        if (step == Step::post && ++posts == 1)
            throw ChatError::network();
    };
    model->setDraftText(QStringLiteral("first"));
    model->startSending();
    const QUuid firstID = lastOwnRow();
    sendNow(QStringLiteral("second"));
    ASSERT_TRUE(waitUntil([&] { return model->inFlightSends().isEmpty(); }));
    // An empty optional also fails this comparison, so the test can't pass when the second send
    // never reached the step.
    EXPECT_EQ(firstEndedBeforeSecondWentOn, true) << "the failed send's draft save and cache write came first";
    EXPECT_EQ(stored(firstID)->state, State::ambiguous);
    ASSERT_EQ(chat->sentIntents.size(), 1);
    EXPECT_EQ(chat->sentIntents.first().text(), QStringLiteral("second"));
}

} // namespace
