#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvane {

// The signed list of a release tree's files, "velquor-release.json" at the tree's root with its
// Ed25519 signature in "velquor-release.json.sig". On Linux it stands in for a signed bundle: a
// tree verifies when the signature holds and the tree holds exactly the listed files, each with
// its size, digest and permission bits, and the listed folders, each with its permission bits,
// and nothing else: no link, no device. A manifest that lists no folders is refused, so that no
// folder's mode goes unchecked.
struct ReleaseManifest {
    struct File {
        // Relative to the tree, "/"-separated, without "." or ".." parts.
        QString path;
        qint64 size = 0;
        // 64 lower-case hexadecimal digits.
        QString sha256;
        // Permission bits, 0777 at most.
        int mode = 0;
    };
    struct Folder {
        // Relative to the tree like a file's, or "." for the tree itself.
        QString path;
        // Permission bits, 0777 at most.
        int mode = 0;
    };

    static constexpr const char *kFileName = "velquor-release.json";
    static constexpr const char *kSignatureName = "velquor-release.json.sig";

    QString version;
    // As the release states it; see parseBuildNumber().
    QString build;
    QList<File> files;
    // The tree itself always among them.
    QList<Folder> folders;

    // Throws UpdateFailure("couldn't read the update's signature") for a document of another shape.
    [[nodiscard]] static ReleaseManifest decode(const QByteArray &document);
    [[nodiscard]] QByteArray encode() const;

    // Checks the tree at `treePath` against its signed manifest under `publicKey` and returns the
    // manifest. Throws UpdateFailure: "couldn't read the update's signature" when the manifest or
    // its signature is missing or unreadable, "the update holds an unlisted file" (or folder) for
    // an entry the manifest does not name, "the update isn't signed by Velquor's developer" when
    // the signature, a listed entry or a mode fails. Reads every file: never on the main thread.
    [[nodiscard]] static ReleaseManifest verifyTree(const QString &treePath, const QByteArray &publicKey);
    // The manifest that lists the tree as it is now; throws std::system_error when it cannot be read.
    [[nodiscard]] static ReleaseManifest describeTree(const QString &treePath, QString version, QString build);
};

} // namespace orvane
