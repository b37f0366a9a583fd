#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace orvane {

// Where a configuration file "Config/<name>" shipped with the application is found. The installed
// copy comes first; the working directory's "Config/" is looked at only by the isolated QA build,
// so that the folder the app was started from cannot choose an OAuth client or a relay origin.
class ConfigFile final {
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

    ConfigFile() = delete;

    // The places looked at for `name`, in order.
    [[nodiscard]] static QStringList searchPaths(const QString &name, const QString &installedDataDirectory,
                                                 bool qaBuild, const QString &currentDirectory);
    // The places this build looks at.
    [[nodiscard]] static QStringList searchPaths(const QString &name);

    // The content of the first place that exists; a later place is tried only when the earlier
    // ones do not exist, not when one exists and cannot be read. Throws ReadError.
    [[nodiscard]] static QByteArray read(const QStringList &searchPaths);
};

} // namespace orvane
