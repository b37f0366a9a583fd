#pragma once

#include "Platform/ConfigFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvane {

// Where the OAuth client file "GoogleOAuth.json" is found: the lookup of every configuration
// file, so where the app was started from cannot choose which OAuth client a user signs in with.
class OAuthClientFile final {
public:
    using ReadError = ConfigFile::ReadError;

    OAuthClientFile() = delete;

    // The places looked at, in order.
    [[nodiscard]] static QStringList searchPaths(const QString &installedDataDirectory, bool qaBuild,
                                                 const QString &currentDirectory);
    // The places this build looks at.
    [[nodiscard]] static QStringList searchPaths();

    // The content of the first place that exists. Throws ReadError.
    [[nodiscard]] static QByteArray read(const QStringList &searchPaths) { return ConfigFile::read(searchPaths); }
};

} // namespace orvane
