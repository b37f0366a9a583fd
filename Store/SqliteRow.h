#pragma once

#include "Store/SqliteValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// One result row. Columns are found by the name SQLite gives them (exactly as written in the
// statement) or by position; an unknown name or position throws SqliteError (result code 25).
// The typed getters throw SqliteError (result code 20) on NULL or on a value of another storage
// class, except that real() widens an integer, integer() takes text that is a whole decimal
// number (SQLCipher answers "PRAGMA page_size" with text) and blob() takes text as its UTF-8
// bytes; the optional getters return nullopt for NULL only.
class SqliteRow final {
public:
    SqliteRow(QStringList columnNames, QList<SqliteValue> values);

    [[nodiscard]] const QStringList &columnNames() const noexcept { return m_columnNames; }
    [[nodiscard]] qsizetype columnCount() const noexcept { return m_values.size(); }

    [[nodiscard]] const SqliteValue &value(const QString &column) const;
    [[nodiscard]] const SqliteValue &value(qsizetype index) const;

    [[nodiscard]] bool isNull(const QString &column) const { return value(column).isNull(); }
    [[nodiscard]] bool isNull(qsizetype index) const { return value(index).isNull(); }

    [[nodiscard]] qint64 integer(const QString &column) const;
    [[nodiscard]] qint64 integer(qsizetype index) const;
    [[nodiscard]] double real(const QString &column) const;
    [[nodiscard]] double real(qsizetype index) const;
    [[nodiscard]] QString text(const QString &column) const;
    [[nodiscard]] QString text(qsizetype index) const;
    [[nodiscard]] QByteArray blob(const QString &column) const;
    [[nodiscard]] QByteArray blob(qsizetype index) const;

    [[nodiscard]] std::optional<qint64> optionalInteger(const QString &column) const;
    [[nodiscard]] std::optional<qint64> optionalInteger(qsizetype index) const;
    [[nodiscard]] std::optional<double> optionalReal(const QString &column) const;
    [[nodiscard]] std::optional<double> optionalReal(qsizetype index) const;
    [[nodiscard]] std::optional<QString> optionalText(const QString &column) const;
    [[nodiscard]] std::optional<QString> optionalText(qsizetype index) const;
    [[nodiscard]] std::optional<QByteArray> optionalBlob(const QString &column) const;
    [[nodiscard]] std::optional<QByteArray> optionalBlob(qsizetype index) const;

    friend bool operator==(const SqliteRow &, const SqliteRow &) = default;

private:
    [[nodiscard]] qsizetype indexOf(const QString &column) const;
    [[nodiscard]] QString columnLabel(qsizetype index) const;
    [[nodiscard]] std::optional<qint64> optionalIntegerAt(qsizetype index) const;
    [[nodiscard]] std::optional<double> optionalRealAt(qsizetype index) const;
    [[nodiscard]] std::optional<QString> optionalTextAt(qsizetype index) const;
    [[nodiscard]] std::optional<QByteArray> optionalBlobAt(qsizetype index) const;
    template <typename T>
    [[nodiscard]] T required(qsizetype index, const std::optional<T> &value) const;

    QStringList m_columnNames;
    QList<SqliteValue> m_values;
};

} // namespace orvane
