#pragma once

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>

namespace orvane {

// One statement argument or result column: NULL, a 64-bit integer, a double, UTF-8 text or a blob.
// Plain values and optionals convert implicitly, so arguments read as `{spaceID, generation, thread}`
// where an absent optional binds NULL. Booleans bind as 1 or 0; a QString always binds as text
// (a null QString as the empty text).
class SqliteValue final {
public:
    enum class Type { null, integer, real, text, blob };
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;

    SqliteValue() = default;
    SqliteValue(std::nullptr_t) {}
    SqliteValue(std::nullopt_t) {}
    // Unsigned 64-bit values are refused at compile time: they would not fit SQLite's integer.
    template <std::integral T>
        requires(std::is_signed_v<T> || sizeof(T) < sizeof(qint64))
    SqliteValue(T value) : m_storage(static_cast<qint64>(value))
    {
    }
    SqliteValue(double value) : m_storage(value) {}
    SqliteValue(const QString &text) : m_storage(text) {}
    SqliteValue(const char *text) : m_storage(QString::fromUtf8(text)) {}
    SqliteValue(const QByteArray &blob) : m_storage(blob) {}
    template <typename T>
        requires std::constructible_from<SqliteValue, const T &>
    SqliteValue(const std::optional<T> &value)
    {
        if (value) {
            *this = SqliteValue(*value);
        }
    }

    [[nodiscard]] Type type() const noexcept { return static_cast<Type>(m_storage.index()); }
    [[nodiscard]] bool isNull() const noexcept { return type() == Type::null; }
    [[nodiscard]] const Storage &storage() const noexcept { return m_storage; }

    friend bool operator==(const SqliteValue &, const SqliteValue &) = default;

private:
    Storage m_storage;
};

} // namespace orvane
