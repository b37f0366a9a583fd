// What a relay batch does the first time it names a space whose membership changed or that was
// deleted, and for every message it names as deleted.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/LiveSync/RelayBatchRun.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

const QString kValidatingAccess = QStringLiteral("Validating access to this thread…");

} // namespace

QCoro::Task<void> AppModel::revokeSpaceAccess(RelayBatchRun &run, QString spaceID) {
    if (run.accessChangedSpaces.contains(spaceID))
        co_return;
    run.accessChangedSpaces.append(spaceID);
    AppModel &model = *run.model;
    model.membersCache.remove(spaceID);
    if (model.m_thread && model.m_thread->spaceID == spaceID) {
        // A batch that failed after putting up the placeholder comes again: what it must restore
        // is the root from before that placeholder, not the placeholder.
        const std::optional<std::pair<ChatMessage, QUuid>> &before = model.rootBeforeAccessPlaceholder;
        const bool placeholderShown = before && before->second == model.threadVersion
                                      && before->first.id == model.m_thread->id
                                      && model.m_thread->text == kValidatingAccess;
        run.threadRevalidations.insert(spaceID, {placeholderShown ? before->first : *model.m_thread,
                                                 model.threadVersion});
    }
    co_await run.repository->revokeAccess(spaceID);
    run.requireCurrent();
    AppModel &current = *run.model;
    current.dropConversationContent(spaceID);
    if (!current.m_thread || current.m_thread->spaceID != spaceID)
        co_return;
    if (current.m_thread->text != kValidatingAccess)
        current.rootBeforeAccessPlaceholder = std::pair{*current.m_thread, current.threadVersion};
    current.editThread([](std::optional<ChatMessage> &root) { root->text = kValidatingAccess; });
    current.editThread([](std::optional<ChatMessage> &root) { root->attachments.clear(); });
}

QCoro::Task<void> AppModel::deleteRelayMessage(RelayBatchRun &run, QString messageID) {
    run.deletedMessages.insert(messageID);
    co_await run.repository->deleteMessage(messageID);
    run.requireCurrent();
    run.model->applyDeletedMessages(messageID);
}

} // namespace orvane
