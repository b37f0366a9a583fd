/*
 * Builds the conversation list from cached and fetched data and settles which entries are unread,
 * favorite or selected. mergeCachedConversations installs the read marks that mergeConversations
 * later applies to incoming lists, so the marks have to be in place first. It also publishes its
 * result itself, while applyConversationList and mergeConversations return theirs to the caller.
 * Id lists kept in the settings are strings joined by a vertical bar.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/AttachmentPreviewController.h"
#include "Google/GoogleChatService.h"
#include "Platform/UserDefaults.h"

#include <QStringList>

namespace orvane {

namespace {

QStringList idsIn(const QString &joined) {
    return joined.split(u'|', Qt::SkipEmptyParts);
}

// The local read rule: a conversation read here up to its newest root message is not unread.
bool effectiveUnread(const Conversation &conversation, const QHash<QString, Timestamp> &locallyReadThrough) {
    const auto mark = locallyReadThrough.constFind(conversation.id);
    if (mark == locallyReadThrough.constEnd() || !conversation.unread)
        return conversation.unread;
    // The mark can only turn unread into read. The comparison is strict: with a mark of 10:05, a
    // newest root at 10:05 counts as read and one at 10:06 as unread.
    return conversation.newestRootAt.value_or(conversation.lastActivity) > mark.value();
}

} // namespace

void AppModel::mergeCachedConversations(const QList<Conversation> &cached, const QHash<QString, Timestamp> &readMarks) {
    locallyReadThrough = readMarks;
    persistedReadThrough = readMarks;
    pendingUnreadValidation.clear();
    QList<Conversation> shown = cached;
    for (Conversation &conversation : shown) {
        conversation.unread = effectiveUnread(conversation, locallyReadThrough);
        // Shown as read until the server confirms it is unread.
        if (!m_isDemo && conversation.unread) {
            pendingUnreadValidation.insert(conversation.id);
            conversation.unread = false;
        }
    }
    setConversations(shown);
}

// Puts held conversations that are named in the unlisted setting but absent from the fetched list
// ahead of it. With a and b held and unlisted, and only b fetched, the result is a, b and the
// setting shrinks to a. An unlisted id missing from m_conversations is dropped as well, so the
// held list must be loaded first.
QList<Conversation> AppModel::applyConversationList(const QList<Conversation> &fetched) {
    QSet<QString> fetchedIDs;
    fetchedIDs.reserve(fetched.size());
    for (const Conversation &conversation : fetched)
        fetchedIDs.insert(conversation.id);
    const QStringList unlisted = idsIn(m_unlistedCreated);
    QList<Conversation> kept;
    QStringList keptIDs;
    for (const Conversation &conversation : m_conversations) {
        if (unlisted.contains(conversation.id) && !fetchedIDs.contains(conversation.id)) {
            kept.append(conversation);
            keptIDs.append(conversation.id);
        }
    }
    setUnlistedCreated(keptIDs.join(u'|'));
    return kept + fetched;
}

QList<Conversation> AppModel::mergeConversations(const QList<Conversation> &incoming,
                                                 const QList<Conversation> &additional) const {
    QHash<QString, Conversation> held = conversationsByID(additional);
    // Inserted second so that the model's own copy wins over one in additional with the same id.
    held.insert(conversationsByID(m_conversations));
    const bool fromGoogle = dynamic_cast<const GoogleChatService *>(service.get()) != nullptr;
    const QStringList favoriteIDs = idsIn(m_favorites);
    QList<Conversation> merged;
    merged.reserve(incoming.size());
    for (Conversation conversation : incoming) {
        const auto existing = held.constFind(conversation.id);
        if (fromGoogle && existing != held.constEnd()) {
            // Google's list carries neither unread state nor the newest root; the held ones do.
            conversation.unread = existing->unread;
            conversation.newestRootAt = existing->newestRootAt;
            if (!conversation.avatarMembers)
                conversation.avatarMembers = existing->avatarMembers;
            conversation.lastActivity = std::max(existing->lastActivity, conversation.lastActivity);
            // A placeholder title does not overwrite the held one; a real title does.
            if (conversation.title == QStringLiteral("Direct message")
                || conversation.title == QStringLiteral("Conversation"))
                conversation.title = existing->title;
        }
        // Comes after the held unread state and newest root are copied, because the read rule
        // works on both.
        conversation.unread = effectiveUnread(conversation, locallyReadThrough);
        conversation.favorite = favoriteIDs.contains(conversation.id);
        merged.append(conversation);
    }
    return merged;
}

// The remembered id is stored per account and counts only while it is still in the list; otherwise
// the first conversation is chosen.
std::optional<QString> AppModel::restoreLastSelection() const {
    if (m_account && !m_isDemo) {
        const std::optional<QString> remembered =
            m_environment.defaults->stringValue(QStringLiteral("lastSelectedConversation.") + m_account->id);
        if (remembered && conversation(*remembered, m_conversations))
            return remembered;
    }
    if (m_conversations.isEmpty())
        return std::nullopt;
    return m_conversations.constFirst().id;
}

void AppModel::resetAttachmentPreviews() {
    attachments->reset();
    if (m_account)
        attachments->bind(m_account->id, service);
}

} // namespace orvane
