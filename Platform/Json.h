#pragma once

#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace orvane {

// A JSON document that does not have the expected shape. `path` names the offending key,
// dotted from the document's root ("reactions[2].emoji"); `message` says what is wrong.
class JsonError : public std::exception {
public:
    JsonError(QString path, QString message);
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_path;
    QString m_message;
    QByteArray m_what;
};

// Strict reading of one JSON object: a required key must be present with the right type, an
// optional key may be absent or null, nothing is defaulted, and keys that are no field are
// ignored. Every failure is a JsonError naming the key.
class JsonReader final {
public:
    explicit JsonReader(QJsonObject object, QString path = {});

    // Parses `data` as one JSON object; malformed JSON or another top-level value throws.
    [[nodiscard]] static JsonReader parse(const QByteArray &data);

    [[nodiscard]] const QJsonObject &object() const { return m_object; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // Present and not null.
    [[nodiscard]] bool has(const QString &key) const;

    [[nodiscard]] QString string(const QString &key) const;
    [[nodiscard]] std::optional<QString> optionalString(const QString &key) const;
    [[nodiscard]] bool boolean(const QString &key) const;
    [[nodiscard]] std::optional<bool> optionalBoolean(const QString &key) const;
    [[nodiscard]] double number(const QString &key) const;
    [[nodiscard]] std::optional<double> optionalNumber(const QString &key) const;
    // A number with no fractional part that fits in 64 bits.
    [[nodiscard]] qint64 integer(const QString &key) const;
    [[nodiscard]] std::optional<qint64> optionalInteger(const QString &key) const;
    // A number of seconds since 2001-01-01.
    [[nodiscard]] Timestamp timestamp(const QString &key) const;
    [[nodiscard]] std::optional<Timestamp> optionalTimestamp(const QString &key) const;
    // An upper- or lower-case UUID string, returned as written.
    [[nodiscard]] QString uuid(const QString &key) const;
    [[nodiscard]] std::optional<QString> optionalUuid(const QString &key) const;
    // A string that must be one of `cases` (an enumeration written as its case name).
    [[nodiscard]] QString enumeration(const QString &key, const QStringList &cases) const;

    [[nodiscard]] JsonReader reader(const QString &key) const;
    [[nodiscard]] std::optional<JsonReader> optionalReader(const QString &key) const;
    [[nodiscard]] QJsonArray array(const QString &key) const;

    // An array of objects, each read by `read`; errors name the element ("key[3].field").
    template <typename T>
    [[nodiscard]] QList<T> list(const QString &key, const std::function<T(const JsonReader &)> &read) const {
        return readList<T>(array(key), key, read);
    }
    template <typename T>
    [[nodiscard]] std::optional<QList<T>> optionalList(const QString &key,
                                                       const std::function<T(const JsonReader &)> &read) const {
        if (!has(key))
            return std::nullopt;
        return readList<T>(array(key), key, read);
    }
    [[nodiscard]] QStringList stringList(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> optionalStringList(const QString &key) const;

    // Throws a JsonError for `key` of this object.
    [[noreturn]] void fail(const QString &key, const QString &message) const;
    [[nodiscard]] QString pathOf(const QString &key) const;

private:
    template <typename T>
    QList<T> readList(const QJsonArray &array, const QString &key,
                      const std::function<T(const JsonReader &)> &read) const {
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString elementPath = pathOf(key) + QStringLiteral("[%1]").arg(i);
            if (!array.at(i).isObject())
                throw JsonError(elementPath, QStringLiteral("expected an object"));
            result.append(read(JsonReader(array.at(i).toObject(), elementPath)));
        }
        return result;
    }
    [[nodiscard]] QJsonValue required(const QString &key) const;

    QJsonObject m_object;
    QString m_path;
};

// The canonical writer: compact, object keys sorted by their UTF-16 code units at every level,
// "/" written as "\/", other characters as JSON requires (control characters escaped, the rest
// as UTF-8). Doubles are written in their shortest form that reads back to the same value,
// integral values below 2^53 without a fraction or exponent. A number that is not finite has no
// JSON form and throws a JsonError.
[[nodiscard]] QByteArray canonicalJson(const QJsonValue &value);
[[nodiscard]] QByteArray canonicalJson(const QJsonObject &object);

// A JSON number with no fractional part that fits in 64 bits, exact for every qint64 Qt holds.
[[nodiscard]] std::optional<qint64> jsonInteger(const QJsonValue &value);

// Building blocks for record writers: an absent optional leaves the key out.
[[nodiscard]] QJsonValue toJson(Timestamp timestamp);
void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value);
void insertOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value);
void insertOptional(QJsonObject &object, const QString &key, const std::optional<double> &value);
void insertOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value);
void insertOptional(QJsonObject &object, const QString &key, const std::optional<Timestamp> &value);

} // namespace orvane
