#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvane {

// A temporary folder that tests fill with small or sparse files.
class TemporaryFolder {
public:
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }

    QUrl writeFile(const QString &name, const QByteArray &contents) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return QUrl::fromLocalFile(file.fileName());
    }
    // A file of `size` bytes that takes no room on disk.
    QUrl sparseFile(const QString &name, qint64 size) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return QUrl::fromLocalFile(file.fileName());
    }

private:
    QTemporaryDir m_dir;
};

} // namespace orvane
