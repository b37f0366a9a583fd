/*
 * Supplies the client file's name to ConfigFile, which works out the paths, either from the
 * directories and build kind given or from its own.
 */
#include "Auth/OAuthClientFile.h"

namespace orvane {

namespace {

const QString kName = QStringLiteral("GoogleOAuth.json");

} // namespace

QStringList OAuthClientFile::searchPaths(const QString &installedDataDirectory, bool qaBuild,
                                         const QString &currentDirectory) {
    return ConfigFile::searchPaths(kName, installedDataDirectory, qaBuild, currentDirectory);
}

QStringList OAuthClientFile::searchPaths() {
    return ConfigFile::searchPaths(kName);
}

} // namespace orvane
