// The rows of sends not yet confirmed, merged into every page the model shows: unconfirmed local
// messages, the optimistic rows of sends being published, and pending sends without a row yet.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Composer/MentionToken.h"

#include <algorithm>

namespace orvane {

namespace {

// A message that was never edited has no updatedAt, so its creation time counts as its last
// change.
Timestamp lastChange(const ChatMessage &message) {
    return message.updatedAt.value_or(message.createdAt);
}

} // namespace

// Answers whether a row may stay in a list while this send is under way. The model is left alone,
// but the publication passed in is not: a row that might be this very send under its confirmed id
// is put into `held`, and applyConfirmedSend releases it once the outcome is known.
bool AppModel::shouldKeepLocalMessage(const ChatMessage &message, SendPublication &publication) const {
    // Deletion is tested first, so a deleted message is neither shown nor held for later.
    if (message.isDeleted || publication.deletedIDs.contains(message.id))
        return false;
    if (!publication.posting || message.delivery != ChatMessage::Delivery::confirmed)
        return true;
    if (!message.isOwn && message.senderID != publication.target.accountID)
        return true;
    // Neither kind of id can belong to the send now posting: knownOwnIDs were already listed when
    // it was published, and the render id map is filled by sends that have been confirmed.
    if (publication.knownOwnIDs.contains(message.id) || m_messageRenderIDs.contains(message.id))
        return true;
    // Of several copies the most recently changed one stays held. With a held copy edited at 10:05
    // and an incoming one last changed at 10:00, the held copy remains; on equal times the
    // incoming copy replaces it.
    const auto held = publication.held.constFind(message.id);
    if (held != publication.held.constEnd() && lastChange(held.value()) > lastChange(message))
        return false;
    publication.held.insert(message.id, message);
    return false;
}

QList<ChatMessage> AppModel::filterLocalMessages(const QList<ChatMessage> &messages,
                                                 SendPublication &publication) const {
    QList<ChatMessage> kept;
    kept.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        if (shouldKeepLocalMessage(message, publication))
            kept.append(message);
    }
    return kept;
}

QList<MessageAttachment> AppModel::pendingAttachments(const QUrl &fileURL, const SendIntent &intent) {
    MessageAttachment attachment;
    // Derived from the intent's id, so each rebuild of the row gives the attachment the same id.
    attachment.id = QStringLiteral("pending/") + intent.id().toString(QUuid::WithoutBraces).toUpper();
    attachment.name = fileURL.fileName();
    attachment.contentType = QStringLiteral("application/octet-stream");
    return {attachment};
}

// Builds the row from the intent alone, so it can be made again at any time with the same id and
// creation time.
ChatMessage AppModel::optimisticMessage(const SendIntent &intent, ChatMessage::Delivery delivery) const {
    const ComposeTarget &target = intent.target();
    // The open conversation has its members at hand, another one may have them cached. With
    // neither, the mention text is resolved against an empty list.
    QList<ChatMember> mentionMembers;
    if (m_selectedID == target.spaceID)
        mentionMembers = m_members;
    else if (const auto cached = membersCache.constFind(target.spaceID); cached != membersCache.constEnd())
        mentionMembers = cached->members;
    ChatMessage message;
    // Upper case without braces is the form matchesIntentID compares with. The comparison is case
    // sensitive, so any other form would leave the row unfound.
    message.id = intent.id().toString(QUuid::WithoutBraces).toUpper();
    message.spaceID = target.spaceID;
    message.threadID = target.threadID;
    message.senderID = target.accountID;
    message.senderName = m_account ? m_account->name : QStringLiteral("You");
    message.senderPhotoURL = m_account ? m_account->photoURL : std::nullopt;
    message.text = readableMentionText(intent.text(), mentionMembers);
    message.createdAt = intent.createdAt();
    if (intent.fileURL())
        message.attachments = pendingAttachments(*intent.fileURL(), intent);
    message.isOwn = true;
    message.isThreadReply = target.threadID.has_value();
    message.delivery = delivery;
    return message;
}

// Starts from the page, lets every publication filter it and add its row, then adds failed rows
// for pending sends without a publication, and finally merges in the unconfirmed local messages.
QList<ChatMessage> AppModel::mergeLocalSends(const QList<ChatMessage> &page, const QList<ChatMessage> &local,
                                             const QString &conversationID,
                                             const std::optional<QString> &threadID) {
    QList<ChatMessage> kept;
    for (const ChatMessage &message : local) {
        if (message.spaceID == conversationID && message.delivery != ChatMessage::Delivery::confirmed)
            kept.append(message);
    }
    QList<QUuid> publications;
    for (auto it = sendPublications.cbegin(); it != sendPublications.cend(); ++it) {
        if (it->target.spaceID == conversationID && !it->invalidated)
            publications.append(it.key());
    }
    // Iterating the publications does not give their sending order, so the ids are sorted before
    // rows are appended.
    std::stable_sort(publications.begin(), publications.end(), [this](const QUuid &a, const QUuid &b) {
        return publicationPrecedes(sendPublications[a], sendPublications[b]);
    });
    QList<SendIntent> unpublished;
    // An intent with a publication is left out because its row comes from there. Without a thread
    // id, replies of every thread in the conversation qualify.
    for (const SendIntent &intent : m_pendingOperations) {
        const ComposeTarget &target = intent.target();
        if (m_account && target.accountID == m_account->id && target.spaceID == conversationID &&
            (!threadID || target.threadID == threadID) && !sendPublications.contains(intent.id()))
            unpublished.append(intent);
    }
    if (kept.isEmpty() && publications.isEmpty() && unpublished.isEmpty())
        return page;

    QList<ChatMessage> merged = page;
    const auto containsID = [&merged](const QString &id) {
        return std::any_of(merged.cbegin(), merged.cend(), [&id](const ChatMessage &m) { return m.id == id; });
    };
    // Each publication filters what the one before it left, so a message held by the first is no
    // longer there for the second to hold as well. The reference matters: held messages must land
    // in the stored publication, not in a copy.
    for (const QUuid &id : publications) {
        SendPublication &publication = sendPublications[id];
        merged = filterLocalMessages(merged, publication);
        const ChatMessage &optimistic = publication.optimisticMessage;
        if (!publication.deletedIDs.contains(optimistic.id) && (!threadID || optimistic.threadID == threadID) &&
            !containsID(optimistic.id))
            merged.append(optimistic);
    }
    // No run is showing progress for these, so they appear as failed whatever state the intent is
    // in.
    for (const SendIntent &intent : std::as_const(unpublished)) {
        if (!containsID(intent.id().toString(QUuid::WithoutBraces).toUpper()))
            merged.append(optimisticMessage(intent, ChatMessage::Delivery::failed));
    }
    return mergeMessages(merged, kept);
}

} // namespace orvane
