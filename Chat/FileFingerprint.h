#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstddef>

namespace orvane {

// The size and SHA-256 digest of a staged file's bytes as they were read when a send started;
// a later fingerprint that differs tells that the file changed.
struct FileFingerprint {
    // Number of bytes read and hashed.
    qint64 size = 0;
    // 64 lower-case hexadecimal digits.
    QString sha256;

    // Stages the file (AttachmentPolicy::stage) and hashes it in 1 MiB chunks, never holding
    // more of it in memory. Synchronous and blocking: call it off the main thread.
    // Throws the staging error, ChatError::invalidInput when the file changed while it was read
    // or grew past the attachment limit, or std::system_error when it cannot be opened or read.
    [[nodiscard]] static FileFingerprint contentsOf(const QUrl &url);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static FileFingerprint fromJson(const JsonReader &reader);

    friend bool operator==(const FileFingerprint &a, const FileFingerprint &b);
};

[[nodiscard]] std::size_t qHash(const FileFingerprint &fingerprint, std::size_t seed = 0);

} // namespace orvane
