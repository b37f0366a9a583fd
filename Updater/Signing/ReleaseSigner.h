#pragma once

#include "Updater/ReleaseManifest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

namespace orvane {

// The maker's side of an update: signs release trees and feeds with an Ed25519 key and packs a
// tree as the archive that clients unpack.
class ReleaseSigner final {
public:
    // A new random key.
    ReleaseSigner();
    // The private key of a PEM file; throws std::runtime_error when it is no Ed25519 key.
    [[nodiscard]] static ReleaseSigner fromPemFile(const QString &path);
    ~ReleaseSigner();
    ReleaseSigner(ReleaseSigner &&) noexcept;
    ReleaseSigner &operator=(ReleaseSigner &&) noexcept;

    // 32 raw bytes, what a release build compiles in.
    [[nodiscard]] QByteArray publicKey() const;
    [[nodiscard]] QByteArray privateKeyPem() const;
    // 64 bytes.
    [[nodiscard]] QByteArray sign(const QByteArray &message) const;

    // Lists the tree's files in its manifest and writes the manifest and its signature into it.
    ReleaseManifest signTree(const QString &treePath, const QString &version, const QString &build) const;

    // Packs `treePath` as a gzip tar whose one top folder is the release tree's name; only files
    // and folders. Throws std::runtime_error.
    static void packTree(const QString &treePath, const QString &archivePath);

    // The feed document for an archive.
    [[nodiscard]] static QByteArray feed(const QString &version, qint64 build, const QUrl &url, const QString &sha256,
                                         qint64 size);

private:
    struct Key;
    explicit ReleaseSigner(std::unique_ptr<Key> key);
    std::unique_ptr<Key> m_key;
};

} // namespace orvane
