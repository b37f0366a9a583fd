#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvane {

// The signed list of a release tree's files, "velquor-release.json" at the tree's root with its
// Ed25519 signature in "velquor-release.json.sig". On Linux it stands in for a signed bundle: a
// tree verifies when the signature holds and the tree holds exactly the listed files (folders
// aside), each with its size, digest and permission bits, and nothing else: no link, no device.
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

    static constexpr const char *kFileName = "velquor-release.json";
    static constexpr const char *kSignatureName = "velquor-release.json.sig";

    QString version;
    // As the release states it; see parseBuildNumber().
    QString build;
    QList<File> files;

    // Throws UpdateFailure("couldn't read the update's signature") for a document of another shape.
    [[nodiscard]] static ReleaseManifest decode(const QByteArray &document);
    [[nodiscard]] QByteArray encode() const;

    // Checks the tree at `treePath` against its signed manifest under `publicKey` and returns the
    // manifest. Throws UpdateFailure: "couldn't read the update's signature" when the manifest or
    // its signature is missing or unreadable, "the update isn't signed by Velquor's developer" when
    // the signature or any file fails. Reads every file: never on the main thread.
    [[nodiscard]] static ReleaseManifest verifyTree(const QString &treePath, const QByteArray &publicKey);
    // The manifest that lists the tree as it is now; throws std::system_error when it cannot be read.
    [[nodiscard]] static ReleaseManifest describeTree(const QString &treePath, QString version, QString build);
};

} // namespace orvane
