/*
 * Streams a message or conversation into canonical JSON bytes, one key and value at a time. The
 * two public functions open an object on a local CanonicalJsonWriter, call the small overloaded
 * helpers for scalars, optionals and nested records, then take the finished bytes. Nothing here
 * sorts: the order of the calls is the order of the keys in the output. The fields and their value
 * formats must therefore stay in step with each record's toJson.
 */
#include "Chat/CanonicalRecordJson.h"

#include "Chat/RecordFields.h"
#include "Platform/CanonicalJsonWriter.h"

namespace orvane {

namespace {

// Each writer gives its keys in the canonical order, by UTF-16 code units.

void field(CanonicalJsonWriter &out, QStringView key, const QString &value) {
    out.key(key);
    out.string(value);
}

void field(CanonicalJsonWriter &out, QStringView key, bool value) {
    out.key(key);
    out.boolean(value);
}

void field(CanonicalJsonWriter &out, QStringView key, qint64 value) {
    out.key(key);
    out.integer(value);
}

void field(CanonicalJsonWriter &out, QStringView key, Timestamp value) {
    // A time is written as a plain number, its seconds since 2001, and not as date text.
    out.key(key);
    out.number(value.secondsSince2001);
}

// An absent optional leaves its key out.
template <typename T>
void optionalField(CanonicalJsonWriter &out, QStringView key, const std::optional<T> &value) {
    if (value)
        field(out, key, *value);
}

// This overload is chosen over the template for URLs. The template would look for a field overload
// taking a QUrl, and there is none.
void optionalField(CanonicalJsonWriter &out, QStringView key, const std::optional<QUrl> &url) {
    if (url)
        field(out, key, fields::urlText(*url));
}

void write(CanonicalJsonWriter &out, const MessageAttachment &attachment) {
    out.beginObject();
    field(out, u"contentType", attachment.contentType);
    optionalField(out, u"downloadURL", attachment.downloadURL);
    optionalField(out, u"driveURL", attachment.driveURL);
    field(out, u"id", attachment.id);
    field(out, u"name", attachment.name);
    optionalField(out, u"resourceName", attachment.resourceName);
    out.endObject();
}

void write(CanonicalJsonWriter &out, const MessageReaction &reaction) {
    out.beginObject();
    field(out, u"count", reaction.count);
    field(out, u"emoji", reaction.emoji);
    optionalField(out, u"ownReactionName", reaction.ownReactionName);
    out.endObject();
}

void write(CanonicalJsonWriter &out, const ChatMember &member) {
    out.beginObject();
    optionalField(out, u"email", member.email);
    field(out, u"id", member.id);
    field(out, u"name", member.name);
    optionalField(out, u"photoURL", member.photoURL);
    optionalField(out, u"type", member.type);
    out.endObject();
}

// The write overloads for the element types have to stand above this template. They live in an
// unnamed namespace, where argument-dependent lookup at instantiation would not find one declared
// further down.
template <typename Record>
void writeList(CanonicalJsonWriter &out, const QList<Record> &records) {
    // An empty list still gives an empty array, so the key written before the call always gets its
    // value.
    out.beginArray();
    for (const Record &record : records)
        write(out, record);
    out.endArray();
}

} // namespace

// A new message field needs a line here as well as in ChatMessage::toJson, placed by its key's
// code units. For example, "senderID" comes before "senderName" because I (0x49) sorts before N
// (0x4E), and capitals sort before small letters.
QByteArray canonicalJson(const ChatMessage &message) {
    CanonicalJsonWriter out;
    out.beginObject();
    out.key(u"attachments");
    writeList(out, message.attachments);
    field(out, u"createdAt", message.createdAt);
    field(out, u"delivery", ChatMessage::deliveryText(message.delivery));
    field(out, u"hasUnsupportedContent", message.hasUnsupportedContent);
    field(out, u"id", message.id);
    field(out, u"isDeleted", message.isDeleted);
    field(out, u"isOwn", message.isOwn);
    field(out, u"isThreadReply", message.isThreadReply);
    // An unset mentionsCaller leaves the key out, while false writes it, so the two states give
    // different bytes.
    optionalField(out, u"mentionsCaller", message.mentionsCaller);
    out.key(u"reactions");
    writeList(out, message.reactions);
    field(out, u"replyCount", message.replyCount);
    field(out, u"senderID", message.senderID);
    field(out, u"senderName", message.senderName);
    optionalField(out, u"senderPhotoURL", message.senderPhotoURL);
    optionalField(out, u"senderType", message.senderType);
    field(out, u"spaceID", message.spaceID);
    field(out, u"text", message.text);
    optionalField(out, u"threadID", message.threadID);
    optionalField(out, u"updatedAt", message.updatedAt);
    out.endObject();
    return out.take();
}

QByteArray canonicalJson(const Conversation &conversation) {
    CanonicalJsonWriter out;
    out.beginObject();
    // Key and list are written together inside the test, since a key without a value would break
    // the object. An absent list leaves out the key, but a present empty list writes an empty
    // array.
    if (conversation.avatarMembers) {
        out.key(u"avatarMembers");
        writeList(out, *conversation.avatarMembers);
    }
    field(out, u"favorite", conversation.favorite);
    field(out, u"id", conversation.id);
    optionalField(out, u"isAppConversation", conversation.isAppConversation);
    // The kind goes out as its text, so the bytes do not depend on the enumerators' numbers.
    field(out, u"kind", Conversation::kindText(conversation.kind));
    field(out, u"lastActivity", conversation.lastActivity);
    field(out, u"memberCount", conversation.memberCount);
    optionalField(out, u"newestRootAt", conversation.newestRootAt);
    field(out, u"subtitle", conversation.subtitle);
    field(out, u"title", conversation.title);
    field(out, u"unread", conversation.unread);
    out.endObject();
    return out.take();
}

} // namespace orvane
