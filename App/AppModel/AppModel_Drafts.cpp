/*
 * Saves the composer's content as a draft after a delay, loads drafts back, and restores the
 * render ids of stored sends. Each composer change captures a new draft and cancels the previous
 * waiting save, so debouncedDraftSave writes the content as it was when scheduled.
 */
#include "App/AppModel/AppModel.h"

#include "Platform/AsyncSleep.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

std::optional<ChatDraft> AppModel::currentDraft() const {
    const std::optional<ComposeTarget> target = composeTarget();
    if (!target)
        return std::nullopt;
    return ChatDraft{*target, m_draftText, m_stagedFile, m_environment.clock->wallNow()};
}

QCoro::Task<void> AppModel::debouncedDraftSave(QPointer<AppModel> model, qint64 session,
                                               std::shared_ptr<EncryptedRepository> repository, ChatDraft draft,
                                               CancelToken token) {
    if (!model)
        co_return;
    co_await sleepFor(kDraftSaveDelaySeconds, token, *model->m_environment.clock);
    // The model may be gone, or its session or repository replaced, after the wait.
    if (!model || !model->isCurrent(session, repository))
        co_return;
    bool failed = false;
    try {
        co_await repository->saveDraft(std::move(draft));
    } catch (const CancellationError &) {
        // Rethrown so that a cancelled save is not reported to the user as a failed one.
        throw;
    } catch (const std::exception &error) {
        qCWarning(lcGeneral) << "Draft not saved:" << error.what();
        failed = true;
    }
    if (failed && model)
        model->setIssue(QStringLiteral("Your draft could not be saved. Keep this window open and try again."));
}

void AppModel::loadDraftIntoComposer(const std::optional<ChatDraft> &draft) {
    // Both setters run composerDidChange even for equal values. Without the flag, loading would
    // schedule saves, the first pairing the new text with the old file.
    suppressDraftSave = true;
    setDraftText(draft ? draft->text : QString());
    setStagedFile(draft ? draft->fileURL : std::nullopt);
    suppressDraftSave = false;
}

void AppModel::publishStoredSendIntents(const QList<SendIntent> &intents) {
    RenderIDMap renderIDs;
    for (const SendIntent &intent : intents) {
        if (m_account && intent.target().accountID == m_account->id && intent.confirmedMessageID)
            renderIDs.insert(*intent.confirmedMessageID, intent.id().toString(QUuid::WithoutBraces).toUpper());
    }
    setMessageRenderIDs(renderIDs);
    // Changing the render ids runs no hook, so the timeline is rebuilt here, after they are set.
    setTimeline(TimelineSnapshot(m_messages, m_messageRenderIDs));
}

// With no space given, every publication is marked; entries are marked, not removed.
void AppModel::invalidateSendPublications(const std::optional<QString> &spaceID) {
    for (SendPublication &publication : sendPublications) {
        if (!spaceID || publication.target.spaceID == *spaceID)
            publication.invalidated = true;
    }
}

} // namespace orvane
