// The missed-events reset: once per episode, before the list is reconciled, the cache's messages
// and leases are purged, the content in memory dropped, and an open thread closed when that can
// be done without losing what the user wrote.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// What an open thread shows until it is closed: its root, deleted, with the promise that the
// draft is kept.
ChatMessage reopenNotice(const ChatMessage &root) {
    return ChatMessage(root.id, root.spaceID, root.threadID, QString(), QStringLiteral("Unavailable"),
                       QStringLiteral("Reopen this thread after history refreshes. Your draft is kept."), root.createdAt,
                       std::nullopt, {}, {}, false, true, false, 0, false, ChatMessage::Delivery::confirmed);
}

void dropContentInMemory(AppModel &model) {
    model.invalidateSendPublications(std::nullopt);
    model.reactionDetails->reset();
    model.setReactionPickerMessageID(std::nullopt);
    if (model.identityTask)
        model.identityTask->cancel();
    model.membersCache.clear();
    model.setMembers({});
    model.resetAttachmentPreviews();
    model.setMessages({});
    model.setThreadMessages({});
    model.setCachedResults({});
    model.setRemoteResults({});
    model.setSelectedSearchMessage(std::nullopt);
    model.setOlderToken(std::nullopt);
    model.setIsViewingLatestMessages(false);
}

// Puts the conversation's own draft into the composer that closing the thread emptied, unless the
// user has used the composer meanwhile.
QCoro::Task<void> loadConversationDraftAfterReset(AppModel::RelayBatchRun &run, ComposeTarget target,
                                                  qint64 selection) {
    const auto composerAsLeft = [&] {
        const AppModel &model = *run.model;
        return model.selectionVersion == selection && model.composeTarget() == target && !model.thread()
               && model.draftText().isEmpty() && !model.stagedFile();
    };
    std::optional<ChatDraft> stored;
    std::exception_ptr failure;
    try {
        stored = co_await run.repository->draft(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The empty composer now stands in for a draft that could not be read: storing it at the
        // next selection or at quit would wipe that draft.
        if (run.isCurrent() && composerAsLeft())
            run.model->unreadableDraft = AppModel::UnreadableDraft{target, run.model->composerRevision};
        std::rethrow_exception(failure);
    }
    run.requireCurrent();
    if (composerAsLeft())
        run.model->loadDraftIntoComposer(stored);
}

} // namespace

QCoro::Task<void> AppModel::resetMissedEvents(RelayBatchRun &run) {
    co_await run.repository->purgeMessages();
    run.requireCurrent();
    dropContentInMemory(*run.model);

    if (const std::optional<ChatMessage> root = run.model->m_thread) {
        AppModel &model = *run.model;
        // A composer that only stands in for a draft that could not be read is not stored over it.
        const std::optional<ChatDraft> draft = model.draftToStore();
        const qint64 selection = model.selectionVersion;
        const QUuid version = QUuid::createUuid();
        model.threadVersion = version;
        model.setThreadOlderToken(std::nullopt);
        model.setLoadingOlderThread(false);
        model.setThread(reopenNotice(*root));
        if (draft)
            co_await run.repository->saveDraft(*draft);
        run.requireCurrent();

        AppModel &current = *run.model;
        const bool untouched = current.selectionVersion == selection && current.threadVersion == version
                               && current.m_draftText == (draft ? draft->text : QString())
                               && current.m_stagedFile == (draft ? draft->fileURL : std::nullopt);
        if (untouched) {
            current.setThread(std::nullopt);
            current.setThreadMessages({});
            current.loadDraftIntoComposer(std::nullopt);
            if (const std::optional<ComposeTarget> target = current.composeTarget())
                co_await loadConversationDraftAfterReset(run, *target, selection);
        }
    }
    run.model->missedEventsCacheCleared = true;
}

} // namespace orvane
