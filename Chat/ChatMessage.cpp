/*
 * Holds the message record's construction, its JSON form, its equality and its hash. Delivery
 * states pass between enum and text through one shared list, which the JSON writer, the JSON
 * reader and the hash all depend on. The field list is repeated in toJson, fromJson, operator==
 * and qHash, so a new field has to be carried through each of them by hand.
 */
#include "Chat/ChatMessage.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/Text.h"

namespace orvane {

namespace {
// The position in this list is the enumerator's numeric value, so the order must follow Delivery.
// The enumerator with value 0 is written as "confirmed" and the one with value 1 as "sending".
// Reordering the list would change the meaning of JSON already written.
const QStringList kDeliveryTexts{QStringLiteral("confirmed"), QStringLiteral("sending"), QStringLiteral("failed"),
                                 QStringLiteral("ambiguous")};
} // namespace

// The parameter order differs from the member order: senderPhotoURL and senderType come last here
// but are initialised right after senderName. Inside each initialiser the name in brackets is the
// parameter, which hides the member. mentionsCaller is not a parameter, so it keeps its default
// until a caller sets it.
ChatMessage::ChatMessage(QString id, QString spaceID, std::optional<QString> threadID, QString senderID,
                         QString senderName, QString text, Timestamp createdAt, std::optional<Timestamp> updatedAt,
                         QList<MessageAttachment> attachments, QList<MessageReaction> reactions, bool isOwn,
                         bool isDeleted, bool hasUnsupportedContent, qint64 replyCount, bool isThreadReply,
                         Delivery delivery, std::optional<QUrl> senderPhotoURL, std::optional<QString> senderType)
    : id(std::move(id)), spaceID(std::move(spaceID)), threadID(std::move(threadID)), senderID(std::move(senderID)),
      senderName(std::move(senderName)), senderPhotoURL(std::move(senderPhotoURL)), senderType(std::move(senderType)),
      text(std::move(text)), createdAt(createdAt), updatedAt(updatedAt), attachments(std::move(attachments)),
      reactions(std::move(reactions)), isOwn(isOwn), isDeleted(isDeleted), hasUnsupportedContent(hasUnsupportedContent),
      replyCount(replyCount), isThreadReply(isThreadReply), delivery(delivery) {}

// The enumerator's value is used directly as an index, so a new delivery state needs its text in
// the list before it can be converted.
QString ChatMessage::deliveryText(Delivery delivery) { return kDeliveryTexts.at(static_cast<int>(delivery)); }

// The reverse lookup returns an optional, because the text given may not name a delivery state.
std::optional<ChatMessage::Delivery> ChatMessage::deliveryFromText(const QString &text) {
    return fields::caseNamed<Delivery>(kDeliveryTexts, text);
}

// Required fields are written even when empty, false or zero, since fromJson reads them back as
// required.
QJsonObject ChatMessage::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("spaceID"), spaceID},
                       {QStringLiteral("senderID"), senderID},
                       {QStringLiteral("senderName"), senderName},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("createdAt"), orvane::toJson(createdAt)},
                       {QStringLiteral("attachments"), fields::jsonArray(attachments)},
                       {QStringLiteral("reactions"), fields::jsonArray(reactions)},
                       {QStringLiteral("isOwn"), isOwn},
                       {QStringLiteral("isDeleted"), isDeleted},
                       {QStringLiteral("hasUnsupportedContent"), hasUnsupportedContent},
                       {QStringLiteral("replyCount"), replyCount},
                       {QStringLiteral("isThreadReply"), isThreadReply},
                       {QStringLiteral("delivery"), deliveryText(delivery)}};
    // Optional values are added after the fixed ones. The order of insertion has no effect,
    // because QJsonObject keeps its keys sorted.
    insertOptional(object, QStringLiteral("threadID"), threadID);
    fields::insertOptionalUrl(object, QStringLiteral("senderPhotoURL"), senderPhotoURL);
    insertOptional(object, QStringLiteral("senderType"), senderType);
    insertOptional(object, QStringLiteral("updatedAt"), updatedAt);
    // Unset and false are different answers here: unset leaves the key out, and fromJson then
    // reads it back as unset.
    insertOptional(object, QStringLiteral("mentionsCaller"), mentionsCaller);
    return object;
}

// Fills a default-made message by name instead of calling the long constructor, which avoids
// mixing up neighbouring arguments of the same type and also covers mentionsCaller.
ChatMessage ChatMessage::fromJson(const JsonReader &reader) {
    ChatMessage message;
    message.id = reader.string(QStringLiteral("id"));
    message.spaceID = reader.string(QStringLiteral("spaceID"));
    message.threadID = reader.optionalString(QStringLiteral("threadID"));
    message.senderID = reader.string(QStringLiteral("senderID"));
    message.senderName = reader.string(QStringLiteral("senderName"));
    message.senderPhotoURL = fields::readOptionalUrl(reader, QStringLiteral("senderPhotoURL"));
    message.senderType = reader.optionalString(QStringLiteral("senderType"));
    message.text = reader.string(QStringLiteral("text"));
    message.createdAt = reader.timestamp(QStringLiteral("createdAt"));
    message.updatedAt = reader.optionalTimestamp(QStringLiteral("updatedAt"));
    // Each array element is turned into a record by the element type's own fromJson, matching the
    // nested objects that toJson writes.
    message.attachments = reader.list<MessageAttachment>(QStringLiteral("attachments"), &MessageAttachment::fromJson);
    message.reactions = reader.list<MessageReaction>(QStringLiteral("reactions"), &MessageReaction::fromJson);
    message.isOwn = reader.boolean(QStringLiteral("isOwn"));
    message.isDeleted = reader.boolean(QStringLiteral("isDeleted"));
    message.hasUnsupportedContent = reader.boolean(QStringLiteral("hasUnsupportedContent"));
    message.replyCount = reader.integer(QStringLiteral("replyCount"));
    message.isThreadReply = reader.boolean(QStringLiteral("isThreadReply"));
    // The dereference relies on the reader accepting only texts from kDeliveryTexts.
    // deliveryFromText searches that same list, so an accepted text has a state. Passing a
    // different list here would break that.
    message.delivery = *deliveryFromText(reader.enumeration(QStringLiteral("delivery"), kDeliveryTexts));
    message.mentionsCaller = reader.optionalBoolean(QStringLiteral("mentionsCaller"));
    return message;
}

// Compares content as well as identity, so a message whose delivery moves from "sending" to
// "confirmed" is unequal to its earlier copy. The attachment and reaction lists compare in order,
// so the same reactions in another order count as a difference.
bool operator==(const ChatMessage &a, const ChatMessage &b) {
    return text::canonicallyEqual(a.id, b.id) && text::canonicallyEqual(a.spaceID, b.spaceID)
        && fields::sameText(a.threadID, b.threadID) && text::canonicallyEqual(a.senderID, b.senderID)
        && text::canonicallyEqual(a.senderName, b.senderName) && fields::sameUrl(a.senderPhotoURL, b.senderPhotoURL)
        && fields::sameText(a.senderType, b.senderType) && text::canonicallyEqual(a.text, b.text)
        && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.attachments == b.attachments
        && a.reactions == b.reactions && a.isOwn == b.isOwn && a.isDeleted == b.isDeleted
        && a.hasUnsupportedContent == b.hasUnsupportedContent && a.replyCount == b.replyCount
        && a.isThreadReply == b.isThreadReply && a.delivery == b.delivery && a.mentionsCaller == b.mentionsCaller;
}

std::size_t qHash(const ChatMessage &message, std::size_t seed) {
    // Feeds in the same fields that operator== compares. Hashing anything that equality ignores
    // would let equal messages get different hashes and be missed in a lookup. As mutable state
    // such as delivery and replyCount is included, a changed message no longer matches the hash of
    // its old value.
    return RecordHasher(seed)
        .add(message.id)
        .add(message.spaceID)
        .add(message.threadID)
        .add(message.senderID)
        .add(message.senderName)
        .add(message.senderPhotoURL)
        .add(message.senderType)
        .add(message.text)
        .add(message.createdAt)
        .add(message.updatedAt)
        .add(message.attachments)
        .add(message.reactions)
        .add(message.isOwn)
        .add(message.isDeleted)
        .add(message.hasUnsupportedContent)
        .add(message.replyCount)
        .add(message.isThreadReply)
        .add(ChatMessage::deliveryText(message.delivery))
        .add(message.mentionsCaller)
        .result();
}

} // namespace orvane
