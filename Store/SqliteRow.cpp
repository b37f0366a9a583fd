/*
 * Reads typed values out of one result row held in memory. A getter that takes a name first turns
 * it into a position, then follows the same path as the getter that takes a position. That path
 * ends in one converter for each storage class, which gives nullopt for NULL and throws for a
 * value it cannot convert. The plain getters pass that result through a further check that turns
 * nullopt into an error.
 */
#include "Store/SqliteRow.h"

#include "Store/SqliteError.h"

#include <utility>

namespace orvane {

namespace {

// Marked noreturn so that the converters below can end in this call without returning a value. The
// label arrives already quoted, so a message reads: column "id" does not hold an integer.
[[noreturn]] void throwMismatch(const QString &label, const char *expected)
{
    throw SqliteError(SqliteError::mismatch, QStringLiteral("column %1 does not hold %2").arg(label, QLatin1String(expected)));
}

} // namespace

// The two lists run in parallel, name i belonging to value i. Lookup by name relies on equal
// lengths, since it uses the position found among the names directly on the values.
SqliteRow::SqliteRow(QStringList columnNames, QList<SqliteValue> values)
    : m_columnNames(std::move(columnNames))
    , m_values(std::move(values))
{
}

const SqliteValue &SqliteRow::value(const QString &column) const
{
    return m_values.at(indexOf(column));
}

const SqliteValue &SqliteRow::value(qsizetype index) const
{
    // QList::at only asserts its range, so the check here is what turns a negative or too large
    // position into an exception.
    if (index < 0 || index >= m_values.size()) {
        throw SqliteError(SqliteError::range, QStringLiteral("no column at index %1").arg(index));
    }
    return m_values.at(index);
}

qsizetype SqliteRow::indexOf(const QString &column) const
{
    // The first match wins. With the names id, value, id, asking for "id" gives 0, and the third
    // column can be reached only by position 2.
    const qsizetype index = m_columnNames.indexOf(column);
    if (index < 0) {
        throw SqliteError(SqliteError::range, QStringLiteral("no column named \"%1\"").arg(column));
    }
    return index;
}

QString SqliteRow::columnLabel(qsizetype index) const
{
    // QList::value gives an empty string for a position out of range, so making a label for an
    // error message cannot itself fail.
    return QStringLiteral("\"%1\"").arg(m_columnNames.value(index));
}

std::optional<qint64> SqliteRow::optionalIntegerAt(qsizetype index) const
{
    const auto &storage = value(index).storage();
    if (std::holds_alternative<std::monostate>(storage)) {
        return std::nullopt;
    }
    if (const auto *integer = std::get_if<qint64>(&storage)) {
        return *integer;
    }
    // The text "4096" gives 4096. Text such as "4096.5", or a number beyond 64 bits, leaves ok
    // false and falls through to the throw, as a stored double does.
    if (const auto *text = std::get_if<QString>(&storage)) {
        bool ok = false;
        const qint64 parsed = text->toLongLong(&ok);
        if (ok) {
            return parsed;
        }
    }
    throwMismatch(columnLabel(index), "an integer");
}

std::optional<double> SqliteRow::optionalRealAt(qsizetype index) const
{
    const auto &storage = value(index).storage();
    if (std::holds_alternative<std::monostate>(storage)) {
        return std::nullopt;
    }
    if (const auto *real = std::get_if<double>(&storage)) {
        return *real;
    }
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
    if (const auto *integer = std::get_if<qint64>(&storage)) {
        return static_cast<double>(*integer);
    }
    throwMismatch(columnLabel(index), "a number");
}

std::optional<QString> SqliteRow::optionalTextAt(qsizetype index) const
{
    const auto &storage = value(index).storage();
    if (std::holds_alternative<std::monostate>(storage)) {
        return std::nullopt;
    }
    // Numbers are not formatted as text: a stored integer 7 throws here.
    if (const auto *text = std::get_if<QString>(&storage)) {
        return *text;
    }
    throwMismatch(columnLabel(index), "text");
}

std::optional<QByteArray> SqliteRow::optionalBlobAt(qsizetype index) const
{
    const auto &storage = value(index).storage();
    if (std::holds_alternative<std::monostate>(storage)) {
        return std::nullopt;
    }
    if (const auto *blob = std::get_if<QByteArray>(&storage)) {
        return *blob;
    }
    if (const auto *text = std::get_if<QString>(&storage)) {
        return text->toUtf8();
    }
    throwMismatch(columnLabel(index), "a blob");
}

// The definition can stay out of the header because the getters that instantiate it follow in this
// same file.
template <typename T>
T SqliteRow::required(qsizetype index, const std::optional<T> &value) const
{
    if (!value) {
        throw SqliteError(SqliteError::mismatch, QStringLiteral("column %1 is NULL").arg(columnLabel(index)));
    }
    return *value;
}

qint64 SqliteRow::integer(const QString &column) const { return integer(indexOf(column)); }
qint64 SqliteRow::integer(qsizetype index) const { return required(index, optionalIntegerAt(index)); }
double SqliteRow::real(const QString &column) const { return real(indexOf(column)); }
double SqliteRow::real(qsizetype index) const { return required(index, optionalRealAt(index)); }
QString SqliteRow::text(const QString &column) const { return text(indexOf(column)); }
QString SqliteRow::text(qsizetype index) const { return required(index, optionalTextAt(index)); }
QByteArray SqliteRow::blob(const QString &column) const { return blob(indexOf(column)); }
QByteArray SqliteRow::blob(qsizetype index) const { return required(index, optionalBlobAt(index)); }

std::optional<qint64> SqliteRow::optionalInteger(const QString &column) const { return optionalIntegerAt(indexOf(column)); }
std::optional<qint64> SqliteRow::optionalInteger(qsizetype index) const { return optionalIntegerAt(index); }
std::optional<double> SqliteRow::optionalReal(const QString &column) const { return optionalRealAt(indexOf(column)); }
std::optional<double> SqliteRow::optionalReal(qsizetype index) const { return optionalRealAt(index); }
std::optional<QString> SqliteRow::optionalText(const QString &column) const { return optionalTextAt(indexOf(column)); }
std::optional<QString> SqliteRow::optionalText(qsizetype index) const { return optionalTextAt(index); }
std::optional<QByteArray> SqliteRow::optionalBlob(const QString &column) const { return optionalBlobAt(indexOf(column)); }
std::optional<QByteArray> SqliteRow::optionalBlob(qsizetype index) const { return optionalBlobAt(index); }

} // namespace orvane
