/*
 * Reads JSON objects strictly and writes values in canonical form. On the reading side, typed
 * getters fetch their value through required, check its type and convert it; the optional variants
 * ask has first and then delegate to the strict getter. Failures become a JsonError whose path
 * grows as reader and the list functions descend into nested values. On the writing side,
 * writeValue and writeObject call each other to walk the tree and feed one CanonicalJsonWriter.
 * Both sides share holdsInteger, so 64-bit integers are not rounded through a double.
 */
#include "Platform/Json.h"

#include "Platform/CanonicalJsonWriter.h"
#include "Platform/Uuid.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

QString kindOf(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString quoted(const QString &key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// Qt keeps integers that came from JSON text, or that fit, as exact 64-bit values.
bool holdsInteger(const QJsonValue &value) {
    // isDouble is true for both ways Qt stores a number; the variant's type tells them apart,
    // LongLong for an integer and Double for the rest.
    return value.isDouble() && value.toVariant().metaType().id() == QMetaType::LongLong;
}

} // namespace

std::optional<qint64> jsonInteger(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    // Read directly, because a double is exact only up to 2^53: 9007199254740993 would come back
    // as 9007199254740992.
    if (holdsInteger(value))
        return value.toInteger();
    // A number held as a double still counts when it is whole and in range; 2.5 fails the trunc
    // comparison. The range check must precede the cast, since converting an out-of-range double
    // to qint64 is undefined behaviour.
    const double number = value.toDouble();
    // [-2^63, 2^63): both bounds are exact doubles.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}

namespace {

// Declared ahead because writeObject and writeValue recurse into each other.
void writeValue(CanonicalJsonWriter &out, const QJsonValue &value);

void writeObject(CanonicalJsonWriter &out, const QJsonObject &object) {
    QStringList keys = object.keys();
    // QString orders by UTF-16 code units.
    std::sort(keys.begin(), keys.end());
    out.beginObject();
    for (const QString &key : std::as_const(keys)) {
        out.key(key);
        writeValue(out, object.value(key));
    }
    out.endObject();
}

void writeValue(CanonicalJsonWriter &out, const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
    // An undefined value has no JSON form of its own and is written as null, so the output stays
    // well formed.
    case QJsonValue::Undefined:
        out.null();
        break;
    case QJsonValue::Bool:
        out.boolean(value.toBool());
        break;
    case QJsonValue::Double:
        if (holdsInteger(value))
            out.integer(value.toInteger());
        else
            out.number(value.toDouble());
        break;
    case QJsonValue::String:
        out.string(value.toString());
        break;
    case QJsonValue::Array: {
        out.beginArray();
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            writeValue(out, array.at(i));
        out.endArray();
        break;
    }
    case QJsonValue::Object:
        writeObject(out, value.toObject());
        break;
    }
}

} // namespace

// The text for what() is built here because what() is noexcept and returns a pointer into m_what,
// which must live as long as the exception. It reads the members, not the parameters, which have
// been moved from by then; this relies on m_what being declared last. Path "a.b" with message
// "bad" gives "a.b: bad", and an empty path gives just "bad".
JsonError::JsonError(QString path, QString message)
    : m_path(std::move(path)), m_message(std::move(message)),
      m_what((m_path.isEmpty() ? m_message : m_path + QStringLiteral(": ") + m_message).toUtf8()) {}

JsonReader::JsonReader(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}

JsonReader JsonReader::parse(const QByteArray &data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QString(), QStringLiteral("malformed JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    // An array at the top level parses without error, so it needs its own check.
    if (!document.isObject())
        throw JsonError(QString(), QStringLiteral("expected a JSON object at the top level"));
    return JsonReader(document.object());
}

// Treating null as absent is what lets the optional getters return nullopt for it. A present value
// of the wrong type still counts, so an optional getter throws for it instead of hiding it.
bool JsonReader::has(const QString &key) const {
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it.value().isNull();
}

// At the root the key stands alone; in a reader whose path is "reactions[2]", the key "emoji"
// becomes "reactions[2].emoji".
QString JsonReader::pathOf(const QString &key) const {
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

void JsonReader::fail(const QString &key, const QString &message) const {
    throw JsonError(pathOf(key), message);
}

// Missing and null get separate messages. The iterator is dereferenced only after the first check,
// which is sound because fail does not return.
QJsonValue JsonReader::required(const QString &key) const {
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        fail(key, QStringLiteral("missing required key %1").arg(quoted(key)));
    if (it.value().isNull())
        fail(key, QStringLiteral("required key %1 is null").arg(quoted(key)));
    return it.value();
}

namespace {

[[noreturn]] void wrongType(const JsonReader &reader, const QString &key, const QString &expected,
                            const QJsonValue &found) {
    reader.fail(key, QStringLiteral("%1 must be %2, found %3").arg(quoted(key), expected, kindOf(found)));
}

} // namespace

QString JsonReader::string(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(*this, key, QStringLiteral("a string"), value);
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return string(key);
}

bool JsonReader::boolean(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isBool())
        wrongType(*this, key, QStringLiteral("a Boolean"), value);
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}

double JsonReader::number(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isDouble())
        wrongType(*this, key, QStringLiteral("a number"), value);
    // Integers are accepted too, but those beyond 2^53 may be rounded here; integer keeps them
    // exact.
    return value.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return number(key);
}

qint64 JsonReader::integer(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isDouble())
        wrongType(*this, key, QStringLiteral("an integer"), value);
    // The type was checked above, so an empty result here means a fraction or a value out of
    // range: 2.5 gets this message, while "2" in quotes is reported as a string.
    const std::optional<qint64> result = jsonInteger(value);
    if (!result)
        fail(key, QStringLiteral("%1 must be an integer that fits in 64 bits").arg(quoted(key)));
    return *result;
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

Timestamp JsonReader::timestamp(const QString &key) const {
    // Goes through number, so fractions of a second are kept.
    return Timestamp{number(key)};
}

std::optional<Timestamp> JsonReader::optionalTimestamp(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return timestamp(key);
}

QString JsonReader::uuid(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(*this, key, QStringLiteral("a UUID string"), value);
    const QString text = value.toString();
    if (!isUuid(text))
        fail(key, QStringLiteral("%1 is not a UUID").arg(quoted(key)));
    return text;
}

std::optional<QString> JsonReader::optionalUuid(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return uuid(key);
}

QString JsonReader::enumeration(const QString &key, const QStringList &cases) const {
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(*this, key, QStringLiteral("a string"), value);
    const QString text = value.toString();
    // The comparison is exact and case-sensitive; the message lists the accepted names.
    if (!cases.contains(text))
        fail(key, QStringLiteral("%1 names no known case (%2)").arg(quoted(key), cases.join(QStringLiteral(", "))));
    return text;
}

JsonReader JsonReader::reader(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isObject())
        wrongType(*this, key, QStringLiteral("an object"), value);
    // The nested reader holds its own object and the full path so far, so it can outlive this one
    // and still report errors from the document's root.
    return JsonReader(value.toObject(), pathOf(key));
}

std::optional<JsonReader> JsonReader::optionalReader(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return reader(key);
}

QJsonArray JsonReader::array(const QString &key) const {
    const QJsonValue value = required(key);
    if (!value.isArray())
        wrongType(*this, key, QStringLiteral("an array"), value);
    return value.toArray();
}

QStringList JsonReader::stringList(const QString &key) const {
    const QJsonArray values = array(key);
    QStringList result;
    result.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QJsonValue element = values.at(i);
        if (!element.isString()) {
            // Thrown directly because fail would name only the key, without the index. If element
            // 1 of a root key "tags" is a number, the path is "tags[1]".
            throw JsonError(pathOf(key) + QStringLiteral("[%1]").arg(i),
                            QStringLiteral("elements of %1 must be strings, found %2").arg(quoted(key), kindOf(element)));
        }
        result.append(element.toString());
    }
    return result;
}

std::optional<QStringList> JsonReader::optionalStringList(const QString &key) const {
    if (!has(key))
        return std::nullopt;
    return stringList(key);
}

QByteArray canonicalJson(const QJsonValue &value) {
    CanonicalJsonWriter out;
    writeValue(out, value);
    return out.take();
}

QByteArray canonicalJson(const QJsonObject &object) {
    CanonicalJsonWriter out;
    writeObject(out, object);
    return out.take();
}

QJsonValue toJson(Timestamp timestamp) {
    return QJsonValue(timestamp.secondsSince2001);
}

// An absent optional does not remove anything: a value already stored under the key stays, whereas
// a present one replaces it.
void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value) {
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value) {
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject &object, const QString &key, const std::optional<double> &value) {
    if (value)
        object.insert(key, *value);
}

// The qint64 is stored as an integer, not a double, so canonicalJson later writes all its digits.
void insertOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value) {
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject &object, const QString &key, const std::optional<Timestamp> &value) {
    if (value)
        object.insert(key, toJson(*value));
}

} // namespace orvane
