#include "Auth/OAuthClientFile.h"

#include "Platform/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

const QString kRelativePath = QStringLiteral("Config/GoogleOAuth.json");

} // namespace

OAuthClientFile::ReadError::ReadError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

QStringList OAuthClientFile::searchPaths(const QString &installedDataDirectory, bool qaBuild,
                                         const QString &currentDirectory) {
    QStringList paths{QDir(installedDataDirectory).filePath(kRelativePath)};
    if (qaBuild)
        paths.append(QDir(currentDirectory).filePath(kRelativePath));
    return paths;
}

QStringList OAuthClientFile::searchPaths() {
    return searchPaths(QString::fromUtf8(buildinfo::kInstalledDataDirectory), buildinfo::kQABuild, QDir::currentPath());
}

QByteArray OAuthClientFile::read(const QStringList &searchPaths) {
    if (searchPaths.isEmpty())
        throw ReadError(QStringLiteral("No place to look for “GoogleOAuth.json” is configured."));
    QString path = searchPaths.constFirst();
    for (const QString &candidate : searchPaths) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("The OAuth client file “%1” could not be read: %2.").arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("The OAuth client file “%1” could not be read: %2.").arg(path, file.errorString()));
    return content;
}

} // namespace orvane
