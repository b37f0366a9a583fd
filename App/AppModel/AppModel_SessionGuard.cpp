#include "App/AppModel/AppModel.h"

#include "Platform/Logging.h"
#include "Platform/Text.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

bool AppModel::isCurrent(qint64 session, const std::shared_ptr<EncryptedRepository> &repository,
                         bool allowSigningOut) const {
    if (!allowSigningOut && m_signingOut)
        return false;
    if (sessionVersion != session)
        return false;
    if (!repository)
        return true;
    // The very same cache object: one reopened for the same account is another session's.
    return this->repository.get() == repository.get();
}

void AppModel::resetSessionCaches(bool keepCachedReadState) {
    for (auto &[id, task] : readTasks)
        task.cancel();
    readTasks.clear();
    confirmedReadThrough.clear();
    if (!keepCachedReadState) {
        locallyReadThrough.clear();
        persistedReadThrough.clear();
        pendingUnreadValidation.clear();
    }
    metadataCheckedActivity.clear();
    lastFullMetadataSweep = Timestamp::distantPast();
    membersCache.clear();
    notificationSettingsCache.clear();
    missedEventsPending = false;
    missedEventsCacheCleared = false;
    rootBeforeAccessPlaceholder.reset();
}

void AppModel::logStartupEnded() {
    m_startupHeapRelease.stop();
    qCInfo(lcRelay, "startup ended; live sync running: %s", relayTask ? "true" : "false");
}

std::optional<ComposeTarget> AppModel::composeTarget() const {
    if (!m_account || !m_selectedID)
        return std::nullopt;
    return ComposeTarget{m_account->id, *m_selectedID, m_thread ? m_thread->threadID : std::nullopt};
}

bool AppModel::canSend() const {
    if (m_signingOut || !m_account || !m_selectedID)
        return false;
    if (!selectedConversation())
        return false;
    if (m_palette)
        return false;
    if (m_thread && m_thread->isDeleted)
        return false;
    if (!text::trimmed(m_draftText).isEmpty())
        return true;
    return m_stagedFile.has_value();
}

SearchFilter AppModel::searchFilter() const {
    SearchFilter filter;
    filter.text = m_searchText;
    filter.spaceID = m_searchSpace;
    if (!m_searchSender.isEmpty())
        filter.senderID = m_searchSender;
    filter.after = m_searchAfter;
    filter.before = m_searchBefore;
    filter.hasAttachment = m_searchAttachments;
    filter.hasLink = m_searchLinks;
    return filter;
}

QHash<QString, Conversation> AppModel::conversationsByID(const QList<Conversation> &conversations) {
    QHash<QString, Conversation> byID;
    byID.reserve(conversations.size());
    for (const Conversation &conversation : conversations)
        byID.insert(conversation.id, conversation);
    return byID;
}

std::optional<Conversation> AppModel::conversation(const QString &id, const QList<Conversation> &conversations) {
    for (const Conversation &conversation : conversations) {
        if (conversation.id == id)
            return conversation;
    }
    return std::nullopt;
}

} // namespace orvane
