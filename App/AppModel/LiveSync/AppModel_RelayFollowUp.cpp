// The end of a relay batch: what the earlier phases stored reaches the visible state, new messages
// go to the notifications, and the list and the selection are refreshed where the batch asks.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// Reloads the selected conversation, and its open thread, from the cache after the batch stored
// messages for it. A failed read leaves the lists as they are.
QCoro::Task<void> reloadSelectionFromCache(AppModel::RelayBatchRun &run) {
    const std::optional<QString> selected = run.model->selectedID();
    if (!selected || !run.refreshedSpaces.contains(*selected))
        co_return;
    const QString spaceID = *selected;
    QList<ChatMessage> cached;
    bool read = true;
    try {
        cached = co_await run.repository->messages(spaceID, std::nullopt);
    } catch (...) {
        read = false;
    }
    // A failed read too: quitting closes the cache under it, and the model may be gone by now.
    run.requireCurrent();
    if (!read)
        co_return;
    AppModel &model = *run.model;
    if (model.selectedID() != spaceID)
        co_return;
    model.showMessages(model.mergeLocalSends(cached, model.messages(), spaceID, std::nullopt));

    const std::optional<ChatMessage> root = model.thread();
    if (!root || !root->threadID || root->spaceID != spaceID)
        co_return;
    const auto revalidation = run.threadRevalidations.constFind(spaceID);
    if (revalidation != run.threadRevalidations.constEnd() && revalidation->second == model.threadVersion
        && root->id == revalidation->first.id) {
        // The placeholder gives way to the root as the cache holds it, else as it was before.
        const auto cachedRoot = std::find_if(cached.cbegin(), cached.cend(),
                                             [&](const ChatMessage &message) { return message.id == root->id; });
        model.setThread(cachedRoot != cached.cend() ? *cachedRoot : revalidation->first);
    }
    model.setThreadMessages(model.mergeLocalSends(AppModel::messagesOfThread(cached, *root->threadID),
                                                  model.threadMessages(), spaceID, root->threadID));
}

} // namespace

QCoro::Task<void> AppModel::followUpRelayBatch(RelayBatchRun &run) {
    run.requireCurrent();
    co_await reloadSelectionFromCache(run);

    if (!run.incomingMessages.isEmpty() && run.google) {
        co_await run.model->notifyIncomingMessages(run.incomingMessages, run.google, run.repository, run.session);
        run.requireCurrent();
    }
    for (const QString &spaceID : std::as_const(run.failedRefreshSpaces))
        run.model->metadataCheckedActivity.remove(spaceID);

    if (run.listRefreshNeeded) {
        co_await run.model->refreshConversationList(run.repository, run.session);
        run.requireCurrent();
        if (run.model->selectionVersion == run.startSelectionVersion)
            co_await run.model->refresh();
    } else {
        const std::optional<QString> selected = run.model->selectedID();
        const bool selectionFailed = selected && run.failedRefreshSpaces.contains(*selected);
        if ((run.reconcileNow || run.needsReconciliation || selectionFailed)
            && run.model->selectionVersion == run.startSelectionVersion)
            co_await run.model->refresh();
    }
    // The refresh never throws; a session that moved on during it keeps its own flags.
    run.requireCurrent();

    AppModel &model = *run.model;
    if (run.reconcileNow) {
        model.missedEventsPending = false;
        model.missedEventsCacheCleared = false;
    }
    if (run.batch.events.isEmpty())
        co_return;
    if (model.m_searchVisible)
        model.scheduleLocalSearch();
    model.restartIdentityResolution();
}

} // namespace orvane
