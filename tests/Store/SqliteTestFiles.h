#pragma once

#include "Store/SqliteConnection.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace orvane::testing {

// 32 raw key bytes that differ per seed.
inline QByteArray testKey(char seed)
{
    QByteArray key(32, '\0');
    for (int i = 0; i < key.size(); ++i) {
        key[i] = char(seed + i * 7);
    }
    return key;
}

// The options of a cache connection: keyed with the raw bytes, then the per-connection pragmas.
inline SqliteConnection::Options keyedOptions(const QByteArray &key,
                                              SqliteConnection::Mode mode = SqliteConnection::Mode::readWriteCreate)
{
    SqliteConnection::Options options;
    options.mode = mode;
    options.onOpen = [key](SqliteConnection &connection) {
        connection.key(key);
        connection.execute(QStringLiteral("PRAGMA temp_store=MEMORY; PRAGMA secure_delete=ON"));
    };
    return options;
}

// Permission bits of a file, or -1 when it does not exist.
inline int permissions(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return int(info.st_mode & 07777);
}

// A 0700 folder holding the database file of one test.
class DatabaseFolder {
public:
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] QString file(const QString &name = QStringLiteral("cache.sqlite")) const
    {
        return m_dir.filePath(name);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace orvane::testing
