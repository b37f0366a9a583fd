#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace orvane {

// A folder or file that could not be made private: it could not be created, or what is there is
// a symbolic link, belongs to someone else or is open to others.
class PathError : public std::exception {
public:
    PathError(QString path, QString reason);
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] const QString &reason() const { return m_reason; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_path;
    QString m_reason;
    QByteArray m_what;
};

// Where the application keeps its files, and how it creates them: folders 0700, files 0600,
// never through a symbolic link.
class Paths final {
public:
    Paths() = delete;

    // The XDG data folder's "Orvane", created private when missing.
    [[nodiscard]] static QString applicationSupportDirectory();
    // The settings file: the XDG config folder's "Orvane/<bundle identifier>.json".
    [[nodiscard]] static QString userDefaultsFile();
    // A folder only this user can enter: $XDG_RUNTIME_DIR when it is set and private, else our
    // own "orvane-<uid>" in the system's temporary folder, made and checked here.
    [[nodiscard]] static QString temporaryDirectory();

    // Creates `path` (and missing parents) with mode 0700, or accepts an existing folder of ours
    // and sets its mode to 0700. Refuses a symbolic link, another file type or another owner.
    static void makePrivateDirectory(const QString &path);
    // Creates a new file with mode 0600 for writing and returns its descriptor, which the caller
    // closes. Fails when anything, a symbolic link included, is already at `path`.
    [[nodiscard]] static int createPrivateFile(const QString &path);
    // True for a folder itself (not a link to one) that belongs to this user and is closed to
    // everyone else.
    [[nodiscard]] static bool isPrivateDirectory(const QString &path);
};

} // namespace orvane
