/*
 * Keeps records in the table objects, one value for each pair of kind and id. Reading, writing and
 * removing deal in raw bytes and run one statement each on the caller's connection, so grouping
 * them in a transaction is up to the caller. Separate helpers turn dates, integers and JSON
 * records into or out of those bytes; reading a draft joins both steps.
 */
#include "Store/StoredObjects.h"

#include "Chat/ChatDraft.h"
#include "Chat/ComposeTarget.h"
#include "Store/SqliteConnection.h"
#include "Store/StoredJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace orvane {

namespace {

// Qt parses only objects and arrays at the top level: a bare number is read as the one element
// of an array around it.
QJsonValue bareNumber(const QByteArray &value)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + value + ']', &error);
    // The size check matters because of the added brackets: "1,2" becomes a valid array of two,
    // and empty input a valid array of none. Both are refused.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1
        || !document.array().first().isDouble()) {
        throw JsonError(QString(), QStringLiteral("expected a single number"));
    }
    return document.array().first();
}

} // namespace

// A kind's text is part of the key of stored rows: with another text for draft, readDraft would
// miss the drafts already saved.
const QString StoredObjects::conversation = QStringLiteral("conversation");
const QString StoredObjects::localRead = QStringLiteral("localRead");
const QString StoredObjects::relayCursor = QStringLiteral("relayCursor");
const QString StoredObjects::draft = QStringLiteral("draft");
const QString StoredObjects::meeting = QStringLiteral("meeting");
const QString StoredObjects::intent = QStringLiteral("intent");

QString StoredObjects::composeTargetKey(const ComposeTarget &target)
{
    // Base64 is plain ASCII, so Latin-1 loses nothing. A change to a target's JSON changes its
    // key, and rows stored under the earlier key are then no longer found.
    return QString::fromLatin1(canonicalJson(target.toJson()).toBase64());
}

std::optional<QByteArray> StoredObjects::read(SqliteConnection &db, const QString &kind, const QString &id)
{
    const auto row = db.queryOne(QStringLiteral("SELECT value FROM objects WHERE kind=? AND id=?"), {kind, id});
    if (!row) {
        return std::nullopt;
    }
    // A NULL value throws in blob(), so nullopt means only that there is no such row.
    return row->blob(0);
}

// The conflict clause needs a unique constraint on kind and id together. IS NOT compares NULL like
// a value, so a stored NULL is still replaced, which <> would not do.
void StoredObjects::write(SqliteConnection &db, const QString &kind, const QString &id, const QByteArray &value)
{
    // An equal value writes nothing: a list saved again unchanged leaves the file untouched.
    db.execute(QStringLiteral("INSERT INTO objects(kind,id,value) VALUES(?,?,?) "
                              "ON CONFLICT(kind,id) DO UPDATE SET value=excluded.value WHERE value IS NOT excluded.value"),
               {kind, id, value});
}

void StoredObjects::remove(SqliteConnection &db, const QString &kind, const QString &id)
{
    db.execute(QStringLiteral("DELETE FROM objects WHERE kind=? AND id=?"), {kind, id});
}

std::optional<ChatDraft> StoredObjects::readDraft(SqliteConnection &db, const QString &key)
{
    const std::optional<QByteArray> value = read(db, draft, key);
    if (!value) {
        return std::nullopt;
    }
    // A draft that is stored but malformed throws JsonError instead of passing for a missing one.
    return ChatDraft::fromJson(decodeRecord(*value));
}

JsonReader StoredObjects::decodeRecord(const QByteArray &value)
{
    // Takes JSON objects only; bare numbers go through decodeDate or decodeInteger.
    return StoredJson::parse(value);
}

QByteArray StoredObjects::encodeDate(Timestamp date)
{
    return canonicalJson(orvane::toJson(date));
}

QByteArray StoredObjects::encodeInteger(qint64 value)
{
    return canonicalJson(QJsonValue(value));
}

Timestamp StoredObjects::decodeDate(const QByteArray &value)
{
    return Timestamp{bareNumber(value).toDouble()};
}

qint64 StoredObjects::decodeInteger(const QByteArray &value)
{
    // bareNumber lets fractions through, so whether the number is an integer is decided here.
    const std::optional<qint64> integer = jsonInteger(bareNumber(value));
    if (!integer) {
        throw JsonError(QString(), QStringLiteral("expected an integer"));
    }
    return *integer;
}

} // namespace orvane
