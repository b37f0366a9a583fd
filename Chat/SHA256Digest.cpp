/*
 * Builds a digest from raw bytes and spells it out as hexadecimal pairs. A wrong length gives
 * nullopt rather than a padded or cut digest.
 */
#include "Chat/SHA256Digest.h"

namespace orvane {

std::optional<SHA256Digest> SHA256Digest::fromBytes(const QByteArray &bytes) {
    if (bytes.size() != byteCount)
        return std::nullopt;
    std::array<std::uint8_t, byteCount> array{};
    for (qsizetype i = 0; i < byteCount; ++i)
        array[std::size_t(i)] = std::uint8_t(bytes.at(i));
    return SHA256Digest(array);
}

QStringList SHA256Digest::hexPairs() const {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    QStringList pairs;
    pairs.reserve(byteCount);
    for (std::uint8_t byte : m_bytes) {
        // The high four bits come first: 0xa7 gives "a" and then "7".
        const QChar pair[2] = {QChar(kDigits[byte >> 4]), QChar(kDigits[byte & 0x0f])};
        pairs.append(QString(pair, 2));
    }
    return pairs;
}

} // namespace orvane
