#include "Store/CacheDatabase.h"

#include "Chat/CanonicalRecordJson.h"
#include "Store/StoredObjects.h"

#include <algorithm>

namespace orvane {

QList<Conversation> CacheDatabase::conversations()
{
    QList<Conversation> result = read([](SqliteConnection &db) {
        QList<Conversation> stored;
        db.forEachRow(QStringLiteral("SELECT value FROM objects WHERE kind='conversation'"), {},
                      [&](const SqliteRow &row) {
                          stored.append(Conversation::fromJson(StoredObjects::decodeRecord(row.blob(0))));
                      });
        return stored;
    });
    std::stable_sort(result.begin(), result.end(),
                     [](const Conversation &a, const Conversation &b) { return a.lastActivity > b.lastActivity; });
    return result;
}

void CacheDatabase::saveConversations(const QList<Conversation> &conversations)
{
    write([&](SqliteConnection &db) {
        for (const Conversation &conversation : conversations) {
            StoredObjects::write(db, StoredObjects::conversation, conversation.id, canonicalJson(conversation));
        }
        enforceCapacity(db);
    });
}

void CacheDatabase::recordLocalRead(const QString &spaceID, Timestamp through)
{
    write([&](SqliteConnection &db) {
        const std::optional<QByteArray> stored = StoredObjects::read(db, StoredObjects::localRead, spaceID);
        if (stored && through <= StoredObjects::decodeDate(*stored)) {
            return;
        }
        StoredObjects::write(db, StoredObjects::localRead, spaceID, StoredObjects::encodeDate(through));
        enforceCapacity(db);
    });
}

QHash<QString, Timestamp> CacheDatabase::localReadMarkers()
{
    return read([](SqliteConnection &db) {
        QHash<QString, Timestamp> markers;
        db.forEachRow(QStringLiteral("SELECT id,value FROM objects WHERE kind='localRead'"), {},
                      [&](const SqliteRow &row) {
                          markers.insert(row.text(0), StoredObjects::decodeDate(row.blob(1)));
                      });
        return markers;
    });
}

qint64 CacheDatabase::relayCursor(const QString &key)
{
    return read([&](SqliteConnection &db) {
        const std::optional<QByteArray> stored = StoredObjects::read(db, StoredObjects::relayCursor, key);
        return stored ? StoredObjects::decodeInteger(*stored) : 0;
    });
}

void CacheDatabase::saveRelayCursor(qint64 cursor, const QString &key)
{
    write([&](SqliteConnection &db) {
        StoredObjects::write(db, StoredObjects::relayCursor, key, StoredObjects::encodeInteger(cursor));
        enforceCapacity(db);
    });
}

} // namespace orvane
