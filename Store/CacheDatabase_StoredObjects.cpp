#include "Store/CacheDatabase.h"

#include "Chat/CanonicalRecordJson.h"
#include "Platform/CodeUnits.h"
#include "Store/SharedRecordTexts.h"
#include "Store/StoredBatchConverter.h"
#include "Store/StoredObjects.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

namespace {

Conversation decodeConversation(const QByteArray &value)
{
    return Conversation::fromJson(StoredObjects::decodeRecord(value));
}

QByteArray encodeConversation(const Conversation &conversation)
{
    return canonicalJson(conversation);
}

// Later activity first, equal times in the order of their id. The times alone are sorted, and
// then each record is moved once into its place: sorting the records themselves would move each
// of them many times.
void sortNewestActivityFirst(QList<Conversation> &conversations)
{
    std::vector<std::pair<Timestamp, qsizetype>> order;
    order.reserve(size_t(conversations.size()));
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        order.emplace_back(conversations.at(i).lastActivity, i);
    }
    std::sort(order.begin(), order.end(), [&conversations](const auto &a, const auto &b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        // The rows' key order: SQLite compares the ids' UTF-8 bytes.
        return text::codePointLess(conversations.at(a.second).id, conversations.at(b.second).id);
    });
    // Place k takes the record at order[k]; each cycle of that permutation is followed once.
    std::vector<bool> placed(order.size(), false);
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) {
            continue;
        }
        Conversation held = std::move(conversations[qsizetype(start)]);
        size_t place = start;
        for (;;) {
            placed[place] = true;
            const size_t from = size_t(order[place].second);
            if (from == start) {
                conversations[qsizetype(place)] = std::move(held);
                break;
            }
            conversations[qsizetype(place)] = std::move(conversations[qsizetype(from)]);
            place = from;
        }
    }
}

} // namespace

QList<Conversation> CacheDatabase::conversations()
{
    QList<Conversation> stored = read([](SqliteConnection &db) {
        // The table in its own order rather than through its key: the key's walk reads (and
        // decrypts) the index besides the rows, and counting the rows first to size the list
        // costs more than joining the chunks' results. The sort below gives the key's order back.
        StoredBatchConverter<QByteArray, Conversation> decoder(&decodeConversation, 0, &SharedRecordTexts::shareWithin);
        // Each record's bytes go straight from the row into its chunk's buffer: the one thread that
        // reads the rows is the list's slowest part, and a row object and a copy of its own for each
        // of 100,000 records cost it two allocations apiece.
        db.forEachBlob(QStringLiteral("SELECT value FROM objects NOT INDEXED WHERE kind='conversation'"), {},
                       [&](QByteArrayView value) { decoder.add(value); });
        return decoder.take();
    });
    sortNewestActivityFirst(stored);
    return stored;
}

void CacheDatabase::saveConversations(const QList<Conversation> &conversations)
{
    write([&](SqliteConnection &db) {
        // Encoding is pure and a third of saving a long list: done side by side, a window at a
        // time, so that a long list's encoded records are never all held at once.
        constexpr qsizetype window = 8 * StoredConversionChunks::chunkValues;
        for (qsizetype start = 0; start < conversations.size(); start += window) {
            const qsizetype end = std::min(conversations.size(), start + window);
            StoredBatchConverter<Conversation, QByteArray> encoder(&encodeConversation, end - start);
            for (qsizetype index = start; index < end; ++index) {
                encoder.add(conversations.at(index));
            }
            const QList<QByteArray> values = encoder.take();
            for (qsizetype index = start; index < end; ++index) {
                StoredObjects::write(db, StoredObjects::conversation, conversations.at(index).id,
                                     values.at(index - start));
            }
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
