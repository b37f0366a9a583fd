#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace orvane {

// A failure reported by the database engine, or a misuse of the access layer (result code 21).
class SqliteError final : public std::exception {
public:
    // `extendedCode` is SQLite's extended result code; its low byte is the primary code.
    SqliteError(int extendedCode, const QString &message);

    [[nodiscard]] int resultCode() const noexcept { return m_extendedCode & 0xff; }
    [[nodiscard]] int extendedCode() const noexcept { return m_extendedCode; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    // SQLITE_NOTADB: the file is not a database for this key, which is how a wrong key shows.
    [[nodiscard]] bool isNotADatabase() const noexcept { return resultCode() == notADatabase; }

    static constexpr int busy = 5;
    static constexpr int readOnly = 8;
    // Extended: a read-only connection met a hot journal that only a writer may roll back.
    static constexpr int readOnlyRollback = readOnly | (3 << 8);
    static constexpr int cantOpen = 14;
    static constexpr int mismatch = 20;
    static constexpr int misuse = 21;
    static constexpr int range = 25;
    static constexpr int notADatabase = 26;

private:
    int m_extendedCode;
    QString m_message;
    QByteArray m_what;
};

} // namespace orvane
