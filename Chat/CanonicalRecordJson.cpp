#include "Chat/CanonicalRecordJson.h"

#include "Chat/RecordFields.h"
#include "Platform/CanonicalJsonWriter.h"

namespace orvane {

namespace {

// Each writer gives its keys in the canonical order, by UTF-16 code units.

void write(CanonicalJsonWriter &out, const MessageAttachment &attachment) {
    out.beginObject();
    out.key(u"contentType");
    out.string(attachment.contentType);
    if (attachment.downloadURL) {
        out.key(u"downloadURL");
        out.string(fields::urlText(*attachment.downloadURL));
    }
    if (attachment.driveURL) {
        out.key(u"driveURL");
        out.string(fields::urlText(*attachment.driveURL));
    }
    out.key(u"id");
    out.string(attachment.id);
    out.key(u"name");
    out.string(attachment.name);
    if (attachment.resourceName) {
        out.key(u"resourceName");
        out.string(*attachment.resourceName);
    }
    out.endObject();
}

void write(CanonicalJsonWriter &out, const MessageReaction &reaction) {
    out.beginObject();
    out.key(u"count");
    out.integer(reaction.count);
    out.key(u"emoji");
    out.string(reaction.emoji);
    if (reaction.ownReactionName) {
        out.key(u"ownReactionName");
        out.string(*reaction.ownReactionName);
    }
    out.endObject();
}

void write(CanonicalJsonWriter &out, const ChatMember &member) {
    out.beginObject();
    if (member.email) {
        out.key(u"email");
        out.string(*member.email);
    }
    out.key(u"id");
    out.string(member.id);
    out.key(u"name");
    out.string(member.name);
    if (member.photoURL) {
        out.key(u"photoURL");
        out.string(fields::urlText(*member.photoURL));
    }
    if (member.type) {
        out.key(u"type");
        out.string(*member.type);
    }
    out.endObject();
}

template <typename Record>
void writeList(CanonicalJsonWriter &out, const QList<Record> &records) {
    out.beginArray();
    for (const Record &record : records)
        write(out, record);
    out.endArray();
}

} // namespace

QByteArray canonicalJson(const ChatMessage &message) {
    CanonicalJsonWriter out;
    out.beginObject();
    out.key(u"attachments");
    writeList(out, message.attachments);
    out.key(u"createdAt");
    out.number(message.createdAt.secondsSince2001);
    out.key(u"delivery");
    out.string(ChatMessage::deliveryText(message.delivery));
    out.key(u"hasUnsupportedContent");
    out.boolean(message.hasUnsupportedContent);
    out.key(u"id");
    out.string(message.id);
    out.key(u"isDeleted");
    out.boolean(message.isDeleted);
    out.key(u"isOwn");
    out.boolean(message.isOwn);
    out.key(u"isThreadReply");
    out.boolean(message.isThreadReply);
    if (message.mentionsCaller) {
        out.key(u"mentionsCaller");
        out.boolean(*message.mentionsCaller);
    }
    out.key(u"reactions");
    writeList(out, message.reactions);
    out.key(u"replyCount");
    out.integer(message.replyCount);
    out.key(u"senderID");
    out.string(message.senderID);
    out.key(u"senderName");
    out.string(message.senderName);
    if (message.senderPhotoURL) {
        out.key(u"senderPhotoURL");
        out.string(fields::urlText(*message.senderPhotoURL));
    }
    if (message.senderType) {
        out.key(u"senderType");
        out.string(*message.senderType);
    }
    out.key(u"spaceID");
    out.string(message.spaceID);
    out.key(u"text");
    out.string(message.text);
    if (message.threadID) {
        out.key(u"threadID");
        out.string(*message.threadID);
    }
    if (message.updatedAt) {
        out.key(u"updatedAt");
        out.number(message.updatedAt->secondsSince2001);
    }
    out.endObject();
    return out.take();
}

QByteArray canonicalJson(const Conversation &conversation) {
    CanonicalJsonWriter out;
    out.beginObject();
    if (conversation.avatarMembers) {
        out.key(u"avatarMembers");
        writeList(out, *conversation.avatarMembers);
    }
    out.key(u"favorite");
    out.boolean(conversation.favorite);
    out.key(u"id");
    out.string(conversation.id);
    if (conversation.isAppConversation) {
        out.key(u"isAppConversation");
        out.boolean(*conversation.isAppConversation);
    }
    out.key(u"kind");
    out.string(Conversation::kindText(conversation.kind));
    out.key(u"lastActivity");
    out.number(conversation.lastActivity.secondsSince2001);
    out.key(u"memberCount");
    out.integer(conversation.memberCount);
    if (conversation.newestRootAt) {
        out.key(u"newestRootAt");
        out.number(conversation.newestRootAt->secondsSince2001);
    }
    out.key(u"subtitle");
    out.string(conversation.subtitle);
    out.key(u"title");
    out.string(conversation.title);
    out.key(u"unread");
    out.boolean(conversation.unread);
    out.endObject();
    return out.take();
}

} // namespace orvane
