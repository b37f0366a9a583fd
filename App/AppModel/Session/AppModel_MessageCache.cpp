// Clearing the account's cached messages while keeping drafts, conversations and sends.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Platform/Logging.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

QCoro::Task<void> AppModel::clearMessageCache() {
    if (!repository)
        co_return;
    // This copy keeps the repository alive during the purge, and is what the check afterwards
    // compares with: if a sign-out or another cache has taken over, the views now belong to that
    // session and are left alone.
    const std::shared_ptr<EncryptedRepository> cache = repository;
    const qint64 session = sessionVersion;
    const QPointer<AppModel> model(this);
    bool purged = true;
    try {
        co_await cache->purgeMessages();
    } catch (const std::exception &error) {
        qCWarning(lcGeneral) << "Message cache not cleared:" << error.what();
        purged = false;
    }
    if (!model || !model->isCurrent(session, cache))
        co_return;
    // The views are emptied only after a successful purge. On failure the messages stay on screen,
    // matching a cache that may still hold them.
    if (!purged) {
        model->setIssue(QStringLiteral("The message cache could not be cleared."));
        co_return;
    }
    // Everything derived from messages goes, thread and search results included; the conversation
    // list, the selection and the composer are not touched.
    model->invalidateSendPublications(std::nullopt);
    model->resetAttachmentPreviews();
    model->reactionDetails->reset();
    model->setMessages({});
    model->setThreadMessages({});
    model->setCachedResults({});
    model->setRemoteResults({});
    model->setStatus(QStringLiteral("Message cache cleared · drafts kept"));
}

} // namespace orvane
