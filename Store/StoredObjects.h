#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

struct ChatDraft;
struct ComposeTarget;
class SqliteConnection;

// The objects table: every cached value that is not a message, one row (kind, id, value) each,
// the value being the UTF-8 JSON of a record, or a bare JSON number for a single date or integer.
class StoredObjects final {
public:
    StoredObjects() = delete;

    static const QString conversation;
    static const QString localRead;
    static const QString relayCursor;
    static const QString draft;
    static const QString meeting;
    static const QString intent;

    // The name of the draft and the meeting link of one compose target: Base64 of the target's
    // canonical JSON. Stored rows are found by it, so its bytes must never change.
    [[nodiscard]] static QString composeTargetKey(const ComposeTarget &target);

    [[nodiscard]] static std::optional<QByteArray> read(SqliteConnection &db, const QString &kind, const QString &id);
    // Inserts the row or replaces the value of the existing one.
    static void write(SqliteConnection &db, const QString &kind, const QString &id, const QByteArray &value);
    static void remove(SqliteConnection &db, const QString &kind, const QString &id);

    // The draft stored under a compose target key.
    [[nodiscard]] static std::optional<ChatDraft> readDraft(SqliteConnection &db, const QString &key);

    [[nodiscard]] static QByteArray encode(const QJsonObject &record) { return canonicalJson(record); }
    // Throws JsonError when the value is not one JSON object.
    [[nodiscard]] static JsonReader decodeRecord(const QByteArray &value);

    [[nodiscard]] static QByteArray encodeDate(Timestamp date);
    [[nodiscard]] static QByteArray encodeInteger(qint64 value);
    // Throw JsonError when the value is not one bare JSON number (an integer for decodeInteger).
    [[nodiscard]] static Timestamp decodeDate(const QByteArray &value);
    [[nodiscard]] static qint64 decodeInteger(const QByteArray &value);
};

} // namespace orvane
