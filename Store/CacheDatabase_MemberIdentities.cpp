/*
 * Applies freshly known member names, photos and types to the messages of one space, both in the
 * messages table and in the in-memory history, and can replace the avatar members of the stored
 * conversation. The access generation, the lease and the block flag are checked inside the write
 * block before anything changes. The history is edited as a separate object and put in place only
 * after the write block has returned, so a throw leaves it as it was.
 */
#include "Store/CacheDatabase.h"

#include "Chat/CanonicalRecordJson.h"
#include "Store/StoredMessage.h"
#include "Store/StoredObjects.h"

#include <QSet>

namespace orvane {

namespace {

// One call rewrites at most this many named messages, which also bounds the statement's arguments.
constexpr qsizetype kMessageIDLimit = 200;
// A conversation's avatar shows at most this many members.
constexpr qsizetype kAvatarMemberLimit = 4;

// Names given to senders that could not be resolved; they never replace a known name.
bool isPlaceholderName(const QString &name)
{
    // The first text is matched as a prefix and the second as a whole: "Unresolved participant 7"
    // is a placeholder, "Unavailable participant 7" is not.
    return name.startsWith(QLatin1String("Unresolved participant")) || name == QLatin1String("Unavailable participant");
}

// Works on its own copy of the message. An unknown sender, or a detail the member lacks, leaves
// the message's value standing, so a member without a photo never clears a known one.
ChatMessage withIdentity(ChatMessage message, const QHash<QString, ChatMember> &members)
{
    const auto member = members.constFind(message.senderID);
    if (member == members.cend()) {
        return message;
    }
    if (!member->name.isEmpty() && !isPlaceholderName(member->name)) {
        message.senderName = member->name;
    }
    if (member->photoURL) {
        message.senderPhotoURL = member->photoURL;
    }
    if (member->type) {
        message.senderType = member->type;
    }
    return message;
}

} // namespace

void CacheDatabase::applyMemberIdentities(const QList<ChatMember> &members, const QString &spaceID, qint64 generation,
                                          const std::optional<QStringList> &messageIDs,
                                          const std::optional<QList<ChatMember>> &avatarMembers, Timestamp now)
{
    // No list means every message of the space, while an empty list means none: SQLite accepts "IN
    // ()" and matches no row. The two must stay distinct.
    std::optional<QSet<QString>> ids;
    if (messageIDs) {
        ids.emplace();
        // The cut comes before duplicates collapse, so 250 ids with repeats among the first 200
        // name fewer than 200 messages.
        for (const QString &id : messageIDs->mid(0, kMessageIDLimit)) {
            ids->insert(id);
        }
    }
    QHash<QString, ChatMember> membersByID;
    for (const ChatMember &member : members) {
        // If an id occurs twice, the later member wins.
        membersByID.insert(member.id, member);
    }

    TransientHistory history = transientHistory();
    write([&](SqliteConnection &db) {
        const auto access =
            db.queryOne(QStringLiteral("SELECT generation FROM access_generations WHERE space=?"), {spaceID});
        // A space without a row counts as generation 0. A row whose generation is null matches no
        // number and is refused as stale.
        const bool current = access ? access->optionalInteger(0) == generation : generation == 0;
        if (!current) {
            throw StorageError::staleAccessGeneration();
        }
        if (!isLeaseValid(db, spaceID, now)) {
            throw StorageError::expiredLease();
        }
        // A block flag stops the change even while the lease is valid. A missing row or a null
        // flag counts as not blocked.
        const auto blocked = db.queryOne(QStringLiteral("SELECT blocked FROM access_generations WHERE space=?"), {spaceID});
        if (blocked && blocked->optionalInteger(0).value_or(0) != 0) {
            throw StorageError::expiredLease();
        }

        QString sql = QStringLiteral("SELECT value FROM messages WHERE space=?");
        QList<SqliteValue> arguments{spaceID};
        if (ids) {
            QStringList placeholders;
            for (const QString &id : *ids) {
                placeholders.append(QStringLiteral("?"));
                arguments.append(id);
            }
            sql += QStringLiteral(" AND id IN (%1)").arg(placeholders.join(u','));
        }
        // Only the value changes, so the search index (which follows the body) stays as it is.
        QList<ChatMessage> rewritten;
        // Changed messages are collected first and updated after the walk, so the table is not
        // modified under the running SELECT. Messages that come out equal are not written again.
        db.forEachRow(sql, arguments, [&](const SqliteRow &row) {
            const ChatMessage stored = StoredMessage::decode(row.blob(0));
            ChatMessage updated = withIdentity(stored, membersByID);
            if (!(updated == stored)) {
                rewritten.append(std::move(updated));
            }
        });
        for (const ChatMessage &message : rewritten) {
            db.execute(QStringLiteral("UPDATE messages SET value=? WHERE id=?"),
                       {StoredMessage::encode(message), message.id});
        }

        // Entries recorded under another access generation are left alone. Replacements go to the
        // separate history, so they do not disturb this walk.
        for (const TransientMessage &entry : transientHistory().entries()) {
            if (entry.message.spaceID == spaceID && entry.accessGeneration == generation
                && (!ids || ids->contains(entry.message.id))) {
                history.replaceMessage(withIdentity(entry.message, membersByID));
            }
        }

        if (avatarMembers) {
            // A conversation that is not stored is skipped and not created.
            if (const std::optional<QByteArray> value = StoredObjects::read(db, StoredObjects::conversation, spaceID)) {
                Conversation conversation = Conversation::fromJson(StoredObjects::decodeRecord(*value));
                conversation.avatarMembers = avatarMembers->mid(0, kAvatarMemberLimit);
                StoredObjects::write(db, StoredObjects::conversation, spaceID, canonicalJson(conversation));
            }
        }
        enforceCapacity(db);
    });
    m_transientHistory = std::move(history);
}

} // namespace orvane
