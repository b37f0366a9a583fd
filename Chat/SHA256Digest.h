#pragma once

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace orvane {

// The 32 bytes of a finished SHA-256 computation.
class SHA256Digest final {
public:
    static constexpr qsizetype byteCount = 32;

    explicit SHA256Digest(const std::array<std::uint8_t, byteCount> &bytes) : m_bytes(bytes) {}
    // Absent unless `bytes` holds exactly 32 bytes.
    [[nodiscard]] static std::optional<SHA256Digest> fromBytes(const QByteArray &bytes);

    [[nodiscard]] const std::array<std::uint8_t, byteCount> &bytes() const { return m_bytes; }
    // Each byte as two lower-case hexadecimal digits, in byte order; joined they give the
    // 64-digit form.
    [[nodiscard]] QStringList hexPairs() const;

    friend bool operator==(const SHA256Digest &, const SHA256Digest &) = default;

private:
    std::array<std::uint8_t, byteCount> m_bytes;
};

} // namespace orvane
