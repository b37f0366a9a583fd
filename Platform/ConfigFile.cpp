/*
 * Builds the ordered list of candidate paths for a configuration file and reads the first one that
 * exists. The short searchPaths() fills in this build's directories and QA status, and its result
 * is what read() expects. Failures to open and failures while reading both surface as ReadError
 * with the path in the text.
 */
#include "Platform/ConfigFile.h"

#include "Platform/BuildInfo.h"
#include "Platform/BundleIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvane {

// m_what is made from the member, since the parameter has been moved from; this relies on
// m_description being declared first. Storing the bytes keeps the pointer from what() valid.
ConfigFile::ReadError::ReadError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

QStringList ConfigFile::searchPaths(const QString &name, const QString &installedDataDirectory, bool qaBuild,
                                    const QString &currentDirectory) {
    const QString relativePath = QStringLiteral("Config/") + name;
    QStringList paths{QDir(installedDataDirectory).filePath(relativePath)};
    if (qaBuild)
        paths.append(QDir(currentDirectory).filePath(relativePath));
    return paths;
}

QStringList ConfigFile::searchPaths(const QString &name) {
    return searchPaths(name, QString::fromUtf8(buildinfo::kInstalledDataDirectory), bundle::isQABuild(),
                       QDir::currentPath());
}

QByteArray ConfigFile::read(const QStringList &searchPaths) {
    if (searchPaths.isEmpty())
        throw ReadError(QStringLiteral("No place to look for the configuration file is configured."));
    // When no candidate exists the first path stays chosen, so opening it fails and the error
    // names that place.
    QString path = searchPaths.constFirst();
    for (const QString &candidate : searchPaths) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("The configuration file “%1” could not be read: %2.").arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    // readAll() returns whatever it got before an error, so only this check tells a truncated file
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw ReadError(QStringLiteral("The configuration file “%1” could not be read: %2.").arg(path, file.errorString()));
    return content;
}

} // namespace orvane
