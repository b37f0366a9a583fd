// Start-up's cached view: what the account's cache holds is on screen, the conversation to open
// included, before the back end has answered anything.

#include "App/AppModel/AppModel.h"

#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<std::optional<AppModel::CachedStart>> AppModel::showCachedStart(ChatAccount account,
                                                                           std::optional<QString> directory,
                                                                           std::optional<QByteArray> key) {
    // A sign-out or a newer session during these waits owns what follows: this cache must not be
    // put back.
    const qint64 session = sessionVersion;
    const qint64 selection = selectionVersion;
    const QPointer<AppModel> model(this);
    const QString accountID = account.id;
    setAccount(std::move(account));
    const std::shared_ptr<EncryptedRepositoryStartRead> read =
        co_await readCacheForStart(accountID, std::move(directory), std::move(key));
    // A sign-out meanwhile destroys what the read opened.
    if (!model || !model->isCurrent(session, nullptr))
        co_return std::nullopt;
    const std::shared_ptr<EncryptedRepository> cache = std::exchange(read->repository, nullptr);
    model->repository = cache;
    // Handed over, so that the merge changes the list in place instead of copying it.
    model->mergeCachedConversations(std::exchange(read->conversations, {}), read->localReadMarkers);
    model->showStoredSendIntents(std::exchange(read->sendIntents, {}));

    // The user's own choice made meanwhile stands.
    std::optional<QString> opened;
    if (model->selectionVersion == selection)
        opened = model->restoreLastSelection();
    if (opened)
        co_await model->selectConversation(*opened);
    if (!model || !model->isCurrent(session, cache))
        co_return std::nullopt;
    // Without a back end the selection has nothing left to wait for once it shows: only a choice
    // the user made while its snapshot was read can have kept it from showing. The version from
    // before then tells the bootstrap that the user chose, even should that choice be dropped.
    if (!opened || model->m_selectedID != opened)
        co_return CachedStart{cache, selection, std::nullopt};
    co_return CachedStart{cache, model->selectionVersion, std::move(opened)};
}

} // namespace orvane
