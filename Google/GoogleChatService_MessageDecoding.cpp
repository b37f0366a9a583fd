// Turning Chat API message objects into ChatMessage records, with their attachments, linked
// Drive files, reaction counts and what they tell about their senders.

#include "Google/GoogleChatService.h"

#include "Google/GoogleResourceShape.h"
#include "Google/GoogleTimestampFormatter.h"

#include <QSet>
#include <QStringList>

namespace orvane {

namespace {

// Decodes one Chat API message object into a ChatMessage without a network request of its own. The
// free functions read optional parts of the JSON so that a missing one becomes an empty value;
// message() assembles the record, calling attachment() for attached files and then
// richLinkAttachments() for Drive links among the annotations. Decoding also has a side effect:
// sender names are stored in m_identities, so the result for one message can depend on those
// decoded before it. m_ownID must be set beforehand for isOwn and mentionsCaller to become true.
const QString kChatAppName = QStringLiteral("Chat app");
const QString kBotType = QStringLiteral("BOT");
const QString kOctetStream = QStringLiteral("application/octet-stream");
// Counts annotations of every type, not just Drive links: a link in position 101 is ignored even
// if the first 100 are mentions.
constexpr qsizetype kRichLinkAnnotationLimit = 100;
constexpr qsizetype kDriveFileIDLimit = 256;

QString textOf(const GoogleObject &object, const QString &key) {
    return object.rawString(key).value_or(QString());
}

// Returning an empty object for a missing key lets nested lookups be chained without a check at
// each level.
GoogleObject objectOf(const GoogleObject &object, const QString &key) {
    return object.object(key).value_or(GoogleObject());
}

// A key that is absent and a key holding an empty object both count as not present.
bool hasMembers(const GoogleObject &object, const QString &key) {
    return !objectOf(object, key).values.isEmpty();
}

// Accepts 1 to 256 characters from A-Z, a-z, 0-9, "_" and "-". The ranges are spelled out because
// QChar's own letter test would also let in letters outside ASCII.
bool isDriveFileID(const QString &fileID) {
    if (fileID.isEmpty() || fileID.size() > kDriveFileIDLimit)
        return false;
    for (const QChar c : fileID) {
        const char16_t unit = c.unicode();
        const bool letter = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
        const bool digit = unit >= u'0' && unit <= u'9';
        if (!letter && !digit && unit != u'_' && unit != u'-')
            return false;
    }
    return true;
}

QString driveLabel(const QString &mimeType) {
    if (mimeType == QLatin1String("application/vnd.google-apps.document"))
        return QStringLiteral("Google Docs document");
    if (mimeType == QLatin1String("application/vnd.google-apps.spreadsheet"))
        return QStringLiteral("Google Sheets spreadsheet");
    if (mimeType == QLatin1String("application/vnd.google-apps.presentation"))
        return QStringLiteral("Google Slides presentation");
    return QStringLiteral("Google Drive file");
}

// The Drive file id in a file URL such as ".../file/d/ID/view".
QString driveFileID(const QUrl &url) {
    // For the path "/file/d/abc_1/view" the first split leaves "/file" and "abc_1/view", and the
    // second takes "abc_1". A split yields at least one piece, so both accessors have an element
    // to return.
    const QString afterLastMarker = url.path(QUrl::FullyDecoded).split(QStringLiteral("/d/")).constLast();
    return afterLastMarker.split(u'/').constFirst();
}

// attachedGifs is tested both as a single object and as a list, so either form marks the message.
bool hasUnsupportedContent(const GoogleObject &object) {
    return !object.objects(QStringLiteral("cardsV2")).isEmpty() || !object.objects(QStringLiteral("cards")).isEmpty()
        || hasMembers(object, QStringLiteral("actionResponse"))
        || !object.objects(QStringLiteral("accessoryWidgets")).isEmpty()
        || hasMembers(object, QStringLiteral("attachedGifs"))
        || !object.objects(QStringLiteral("attachedGifs")).isEmpty()
        || hasMembers(object, QStringLiteral("quotedMessageMetadata"));
}

// A mention without a user name puts an empty string in the set, so callers must not look up an
// empty id.
QSet<QString> mentionedUsers(const GoogleObject &object) {
    QSet<QString> mentioned;
    for (const GoogleObject &annotation : object.objects(QStringLiteral("annotations"))) {
        if (textOf(annotation, QStringLiteral("type")) != QLatin1String("USER_MENTION"))
            continue;
        const GoogleObject user = objectOf(objectOf(annotation, QStringLiteral("userMention")), QStringLiteral("user"));
        mentioned.insert(textOf(user, QStringLiteral("name")));
    }
    return mentioned;
}

// The counts come from the summaries, which do not say whether the caller reacted; ownReactions()
// works that out from the single reactions.
QList<MessageReaction> reactionSummaries(const GoogleObject &object) {
    QList<MessageReaction> reactions;
    for (const GoogleObject &summary : object.objects(QStringLiteral("emojiReactionSummaries"))) {
        const QString emoji = textOf(objectOf(summary, QStringLiteral("emoji")), QStringLiteral("unicode"));
        // Custom emoji have no Unicode text to show.
        if (emoji.isEmpty())
            continue;
        reactions.append(MessageReaction{emoji, summary.integer(QStringLiteral("reactionCount")), std::nullopt});
    }
    return reactions;
}

} // namespace

// The sender is settled first, because the name shown comes from the cache that the same step may
// have just updated. Missing fields fall back to defaults instead of failing the whole message.
ChatMessage GoogleChatService::message(const GoogleObject &object) {
    ChatMessage message;
    message.id = textOf(object, QStringLiteral("name"));
    const GoogleObject sender = objectOf(object, QStringLiteral("sender"));
    message.senderID = textOf(sender, QStringLiteral("name"));

    // The type given in the message wins; the cached one only fills a gap, which lets a bot still
    // be recognised when the answer leaves its type out.
    std::optional<QString> senderType = sender.string(QStringLiteral("type"));
    if (!senderType) {
        if (const auto cached = m_identities.constFind(message.senderID); cached != m_identities.constEnd())
            senderType = cached->type;
    }

    // What the message says about its sender outlives it: a later message without a display
    // name still shows this one.
    if (!message.senderID.isEmpty()) {
        const auto cached = m_identities.constFind(message.senderID);
        if (const std::optional<QString> displayName = sender.string(QStringLiteral("displayName"))) {
            // The insert replaces the whole cached record, so email and photo are carried over
            // from the old one; otherwise a message that brings just a name would erase them. They
            // are read through the iterator before the insert, which may invalidate it.
            const bool known = cached != m_identities.constEnd();
            m_identities.insert(message.senderID,
                                ChatMember{message.senderID, *displayName, known ? cached->email : std::nullopt,
                                           known ? cached->photoURL : std::nullopt, senderType});
        } else if (senderType == kBotType && cached == m_identities.constEnd()) {
            // Reached only when nothing is cached for this bot, so the generic label cannot
            // replace a real name learnt earlier.
            m_identities.insert(message.senderID,
                                ChatMember{message.senderID, kChatAppName, std::nullopt, std::nullopt, kBotType});
        }
    }

    // Looked up afresh because the inserts above may have invalidated the earlier iterator.
    if (const auto member = m_identities.constFind(message.senderID); member != m_identities.constEnd()) {
        message.senderName = member->name;
        message.senderPhotoURL = member->photoURL;
    } else {
        // Without a cache entry the label keeps the id visible, as in "Unresolved participant
        // (users/123)". A display name in the message still overrides it, which covers a sender
        // that has a name but no id and was therefore not cached.
        message.senderName = senderType == kBotType
                                 ? kChatAppName
                                 : QStringLiteral("Unresolved participant (") + message.senderID + u')';
        if (const std::optional<QString> displayName = sender.rawString(QStringLiteral("displayName")))
            message.senderName = *displayName;
    }
    message.senderType = senderType;

    // The space is derived from the message's own name, not from a separate field of the answer.
    message.spaceID = googleConversationOf(message.id);
    message.threadID = objectOf(object, QStringLiteral("thread")).string(QStringLiteral("name"));
    message.text = textOf(object, QStringLiteral("text"));
    if (message.text.isEmpty())
        message.text = textOf(object, QStringLiteral("fallbackText"));
    message.createdAt = parseGoogleTimestamp(textOf(object, QStringLiteral("createTime"))).value_or(kDistantPast);
    message.updatedAt = parseGoogleTimestamp(textOf(object, QStringLiteral("lastUpdateTime")));

    // Attached files are decoded before the links, since richLinkAttachments() compares against
    // their Drive URLs to avoid listing one file twice.
    QList<MessageAttachment> attachments;
    for (const GoogleObject &attachmentObject : object.objects(QStringLiteral("attachment")))
        attachments.append(attachment(attachmentObject));
    message.attachments = richLinkAttachments(object, std::move(attachments));
    message.reactions = reactionSummaries(object);

    // The test for an empty own id matters: without it, a message lacking a sender would match an
    // unset m_ownID and be shown as the caller's.
    message.isOwn = !m_ownID.isEmpty() && m_ownID == message.senderID;
    message.isDeleted = hasMembers(object, QStringLiteral("deletionMetadata"));
    message.hasUnsupportedContent = hasUnsupportedContent(object);
    message.replyCount = 0;
    message.isThreadReply = object.boolean(QStringLiteral("threadReply")).value_or(false);
    message.delivery = ChatMessage::Delivery::confirmed;

    bool mentionsCaller = false;
    if (!m_ownID.isEmpty()) {
        // "users/all" is the mention of everybody in the space and counts as a mention of the
        // caller too.
        const QSet<QString> mentioned = mentionedUsers(object);
        mentionsCaller = mentioned.contains(m_ownID) || mentioned.contains(QStringLiteral("users/all"));
    }
    message.mentionsCaller = mentionsCaller;
    return message;
}

// Builds the record from the metadata alone. An uploaded file is reached through resourceName, a
// Drive file through driveURL, and either may stay empty.
MessageAttachment GoogleChatService::attachment(const GoogleObject &object) const {
    MessageAttachment attachment;
    attachment.id = textOf(object, QStringLiteral("name"));
    attachment.name = object.rawString(QStringLiteral("contentName")).value_or(QStringLiteral("Attachment"));
    attachment.contentType = object.rawString(QStringLiteral("contentType")).value_or(kOctetStream);
    attachment.resourceName =
        objectOf(object, QStringLiteral("attachmentDataRef")).string(QStringLiteral("resourceName"));
    // The id goes into the link's path: one that is not a plain id could lead anywhere on the host.
    const QString fileID = textOf(objectOf(object, QStringLiteral("driveDataRef")), QStringLiteral("driveFileId"));
    // An attachment that is not on Drive has an empty id here, fails the check and simply keeps
    // driveURL unset.
    if (isDriveFileID(fileID)) {
        const QUrl url(QStringLiteral("https://") + m_endpoints.driveWeb + QStringLiteral("/file/d/") + fileID
                           + QStringLiteral("/view"),
                       QUrl::StrictMode);
        if (url.isValid())
            attachment.driveURL = url;
    }
    return attachment;
}

// Takes the decoded attachments by value and returns them with the linked Drive files appended, so
// the attached ones keep their places at the front.
QList<MessageAttachment> GoogleChatService::richLinkAttachments(const GoogleObject &message,
                                                                QList<MessageAttachment> existing) const {
    // Holds the ids already listed. They are read back from the URLs that attachment() built,
    // because MessageAttachment does not get the Drive id as a field of its own there.
    QSet<QString> known;
    for (const MessageAttachment &attachment : std::as_const(existing)) {
        if (attachment.driveURL)
            known.insert(driveFileID(*attachment.driveURL));
    }

    const QString messageID = textOf(message, QStringLiteral("name"));
    QList<GoogleObject> annotations = message.objects(QStringLiteral("annotations"));
    // Cut before the type check, which bounds the work for one message whatever its annotations
    // are. The guard keeps resize() from padding a shorter list with empty objects.
    if (annotations.size() > kRichLinkAnnotationLimit)
        annotations.resize(kRichLinkAnnotationLimit);
    for (const GoogleObject &annotation : annotations) {
        const GoogleObject rich = objectOf(annotation, QStringLiteral("richLinkMetadata"));
        if (textOf(rich, QStringLiteral("richLinkType")) != QLatin1String("DRIVE_FILE"))
            continue;
        // Both the link and the file id must pass; an annotation failing either is left out
        // without affecting the others.
        const std::optional<QUrl> url = driveLinkURL(textOf(rich, QStringLiteral("uri")));
        if (!url)
            continue;
        const GoogleObject data = objectOf(rich, QStringLiteral("driveLinkData"));
        const QString fileID = textOf(objectOf(data, QStringLiteral("driveDataRef")), QStringLiteral("driveFileId"));
        if (!isDriveFileID(fileID) || known.contains(fileID))
            continue;
        // Recorded at once so that a second link to the same file in this message is skipped.
        known.insert(fileID);
        // The id is composed here, for example "spaces/A/messages/B/drive/F1", so decoding the
        // same message again gives the same id. The link from the annotation is kept as it is,
        // while the name is a label chosen by MIME type.
        existing.append(MessageAttachment{messageID + QStringLiteral("/drive/") + fileID,
                                          driveLabel(textOf(data, QStringLiteral("mimeType"))),
                                          data.rawString(QStringLiteral("mimeType")).value_or(kOctetStream),
                                          std::nullopt, std::nullopt, url});
    }
    return existing;
}

// Returns the parsed link only if it is an https URL on one of the four configured web hosts, with
// no user information and no unusual port.
std::optional<QUrl> GoogleChatService::driveLinkURL(const QString &text) const {
    // QUrl lower-cases the scheme, so the exact "https" is checked on the text itself.
    if (!text.startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // Any "@" in the authority carries user information, an empty one included.
    if (!url.isValid() || url.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    // QUrl reports -1 when the text names no port, so both the plain form and an explicit 443
    // pass.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    const QString host = url.host().toLower();
    // Hosts are compared whole, so a subdomain of a configured host is not recognised. Both sides
    // are lower-cased because host names ignore case.
    const QStringList recognised{m_endpoints.driveWeb.toLower(), m_endpoints.docsWeb.toLower(),
                                 m_endpoints.sheetsWeb.toLower(), m_endpoints.slidesWeb.toLower()};
    // The empty check keeps a URL without a host from matching an endpoint that is configured as
    // an empty string.
    if (host.isEmpty() || !recognised.contains(host))
        return std::nullopt;
    return url;
}

} // namespace orvane
