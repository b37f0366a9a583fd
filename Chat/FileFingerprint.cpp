/*
 * Reads a staged file once from start to end, counting and hashing its bytes, and returns both as
 * a fingerprint that can be stored as JSON and compared later. The count is checked against the
 * size found at staging, so a file whose length changed in between is refused.
 */
#include "Chat/FileFingerprint.h"

#include "Chat/AttachmentPolicy.h"
#include "Chat/ChatError.h"
#include "Chat/RecordHasher.h"
#include "Chat/SHA256Digest.h"
#include "Platform/Crypto.h"
#include "Platform/Text.h"
#include "Platform/PosixIo.h"

#include <QFile>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::size_t kChunkBytes = 1'048'576;

// Owns the descriptor. If opening throws, the constructor does not complete and the destructor
// does not run, so there is nothing to close.
class ReadOnlyFile final {
public:
    explicit ReadOnlyFile(const QString &path)
        : m_descriptor(posix::openForReading(path, "Could not open the attachment")) {}
    // Only read from: an error while closing cannot lose anything.
    ~ReadOnlyFile() { ::close(m_descriptor); }
    // A copy would close the same descriptor twice.
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Bytes read into `buffer`; 0 at the end of the file.
    std::size_t read(std::vector<char> &buffer) {
        return posix::readSome(m_descriptor, buffer.data(), buffer.size(), "Could not read the attachment");
    }

private:
    int m_descriptor = -1;
};

} // namespace

FileFingerprint FileFingerprint::contentsOf(const QUrl &url) {
    // Taken before the file is opened, as the length the finished read has to match.
    const qint64 stagedSize = AttachmentPolicy::stage(url).size;
    ReadOnlyFile file(url.toLocalFile());
    crypto::Sha256Hasher hasher;
    std::vector<char> chunk(kChunkBytes);
    qint64 total = 0;
    while (const std::size_t count = file.read(chunk)) {
        total += qint64(count);
        // Checked on each chunk, so a file that keeps growing is given up soon after passing the
        // limit; exactly maximumBytes is still accepted.
        if (total > AttachmentPolicy::maximumBytes)
            throw ChatError::invalidInput(QStringLiteral("The attachment changed or exceeds 200 MB."));
        // A read may fill only part of the buffer, so just the first `count` bytes are hashed; the
        // rest is left from earlier.
        hasher.update(chunk.data(), qsizetype(count));
    }
    // A file staged at 3,000,000 bytes could arrive as 1,048,576, 1,048,576 and 902,848; any other
    // total, shorter or longer, is refused.
    if (total != stagedSize)
        throw ChatError::invalidInput(QStringLiteral("The attachment changed while it was being read. Choose it again."));
    const std::optional<SHA256Digest> digest = SHA256Digest::fromBytes(hasher.finish());
    if (!digest)
        throw crypto::CryptoError();
    return {total, digest->hexPairs().join(QString())};
}

QJsonObject FileFingerprint::toJson() const {
    return {{QStringLiteral("size"), size}, {QStringLiteral("sha256"), sha256}};
}

FileFingerprint FileFingerprint::fromJson(const JsonReader &reader) {
    return {reader.integer(QStringLiteral("size")), reader.string(QStringLiteral("sha256"))};
}

bool operator==(const FileFingerprint &a, const FileFingerprint &b) {
    return a.size == b.size && text::canonicallyEqual(a.sha256, b.sha256);
}

std::size_t qHash(const FileFingerprint &fingerprint, std::size_t seed) {
    return RecordHasher(seed).add(fingerprint.size).add(fingerprint.sha256).result();
}

} // namespace orvane
