// The composer's draft: building it, its debounced and immediate saves, the save at quitting,
// loading a stored draft, and the end of a selection's loading state.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Metrics/LocalInteractionStats.h"

#include "Platform/AsyncSleep.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

// A snapshot stamped with the current wall time; there is none without a compose target. The
// savers take it before they wait, so later typing does not alter what they store.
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
    // The clock is reached through the model before the wait begins; afterwards the model may be
    // gone and is tested again.
    co_await sleepFor(kDraftSaveDelaySeconds, token, *model->m_environment.clock);
    // The wait may have ended just before a send emptied the composer and cancelled this save;
    // storing now would put the sent text back as the draft.
    if (token.isCancelled() || !model || !model->isCurrent(session, repository))
        co_return;
    bool failed = false;
    try {
        co_await repository->saveDraft(std::move(draft));
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &error) {
        qCWarning(lcGeneral) << "Draft not saved:" << error.what();
        failed = true;
    }
    if (failed && model)
        model->setIssue(QStringLiteral("Your draft could not be saved. Keep this window open and try again."));
}

// An absent draft empties both the text and the staged file, so nothing of the previous
// conversation stays in the composer.
void AppModel::loadDraftIntoComposer(const std::optional<ChatDraft> &draft) {
    suppressDraftSave = true;
    setDraftText(draft ? draft->text : QString());
    setStagedFile(draft ? draft->fileURL : std::nullopt);
    suppressDraftSave = false;
}

std::optional<ChatDraft> AppModel::draftToStore() const {
    std::optional<ChatDraft> draft = currentDraft();
    // Keeps the composer emptied by loadUnreadableDraft() from being stored as that target's
    // draft. If it was marked at revision 7, nothing is stored while the revision is 7; at
    // revision 8, or for another target, the draft is stored as usual.
    if (draft && unreadableDraft && unreadableDraft->revision == composerRevision &&
        unreadableDraft->target == draft->target)
        return std::nullopt;
    return draft;
}

void AppModel::loadUnreadableDraft() {
    // Emptied before the revision is noted: a revision noted earlier would already be out of date
    // if the emptying raised it, and draftToStore() would no longer hold the draft back.
    loadDraftIntoComposer(std::nullopt);
    if (const std::optional<ComposeTarget> target = composeTarget())
        unreadableDraft = UnreadableDraft{*target, composerRevision};
}

// Yields true also when there is nothing to store or no cache, and false only when the save
// failed. The debounced save is cancelled first, since it carries an older snapshot that could
// otherwise land after this one.
QCoro::Task<bool> AppModel::saveDraftNow() {
    if (draftTask)
        draftTask->cancel();
    const std::optional<ChatDraft> draft = draftToStore();
    const std::shared_ptr<EncryptedRepository> cache = repository;
    if (!draft || !cache)
        co_return true;
    const qint64 session = sessionVersion;
    const QPointer<AppModel> model(this);
    bool failed = false;
    try {
        co_await cache->saveDraft(*draft);
    } catch (const std::exception &error) {
        qCWarning(lcGeneral) << "Draft not saved:" << error.what();
        failed = true;
    }
    // After a change of session the issue is not shown, but the caller still gets false.
    if (failed && model && model->isCurrent(session, cache))
        model->setIssue(QStringLiteral("Your draft could not be saved."));
    co_return !failed;
}

QCoro::Task<void> AppModel::flushDraft() {
    LocalInteractionStats::shared().save();
    if (draftTask)
        draftTask->cancel();
    const std::optional<ChatDraft> draft = draftToStore();
    const std::shared_ptr<EncryptedRepository> cache = repository;
    if (!draft || !cache)
        co_return;
    // Unlike in saveDraftNow(), an error here goes to whoever awaits the flush. No member is
    // touched after the wait.
    co_await cache->saveDraft(*draft);
}

void AppModel::setSelectionLoading(qint64 session, const std::shared_ptr<EncryptedRepository> &repository,
                                   qint64 selectionVersion, const std::optional<QString> &issue) {
    // A selection that has been overtaken must not end the loading state of the one that followed
    // it.
    if (!isCurrent(session, repository) || !this->repository || this->selectionVersion != selectionVersion)
        return;
    setIsLoadingConversation(false);
    // Only an issue that differs from the one passed in is noted as the selection's; an equal one
    // leaves selectionIssue as it was.
    if (m_issue != issue)
        selectionIssue = m_issue;
}

void AppModel::publishStoredSendIntents(const QList<SendIntent> &intents) {
    RenderIDMap renderIDs;
    // Maps each confirmed message to its intent's id, in upper case without braces. Intents of
    // other accounts and unconfirmed ones are left out, and without an account the map is empty.
    for (const SendIntent &intent : intents) {
        if (m_account && intent.target().accountID == m_account->id && intent.confirmedMessageID)
            renderIDs.insert(*intent.confirmedMessageID, intent.id().toString(QUuid::WithoutBraces).toUpper());
    }
    setMessageRenderIDs(renderIDs);
    // Built after the ids are set, because the snapshot reads them from the member.
    setTimeline(TimelineSnapshot(m_messages, m_messageRenderIDs));
}

void AppModel::invalidateSendPublications(const std::optional<QString> &spaceID) {
    // An absent spaceID matches every publication. Matching ones stay in the list, marked and with
    // their held content emptied.
    for (SendPublication &publication : sendPublications) {
        if (!spaceID || publication.target.spaceID == *spaceID) {
            publication.invalidated = true;
            publication.held.clear();
        }
    }
}

} // namespace orvane
