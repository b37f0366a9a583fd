#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace orvane {

// Where the OAuth client file "GoogleOAuth.json" is found. The installed copy comes first; the
// working directory's "Config/" is looked at only by the QA build, so that where the app was
// started from cannot choose which OAuth client a user signs in with.
class OAuthClientFile final {
public:
    // A file that could not be found or read; `description` is shown to the user.
    class ReadError : public std::exception {
    public:
        explicit ReadError(QString description);
        [[nodiscard]] const QString &description() const { return m_description; }
        [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_description;
        QByteArray m_what;
    };

    // The places looked at, in order.
    [[nodiscard]] static QStringList searchPaths(const QString &installedDataDirectory, bool qaBuild,
                                                 const QString &currentDirectory);
    // The places this build looks at.
    [[nodiscard]] static QStringList searchPaths();

    // The content of the first place that exists; a later place is tried only when the earlier
    // ones do not exist, not when one exists and cannot be read. Throws ReadError.
    [[nodiscard]] static QByteArray read(const QStringList &searchPaths);
};

} // namespace orvane
