#pragma once

#include <QByteArray>

#include <memory>

namespace orvane::crypto {

// An ECDSA signing key on the NIST P-256 curve, over OpenSSL's libcrypto. Signatures hash the
// message with SHA-256 and are randomised, so two signatures of one message differ. A plain
// value: copies share the immutable key.
class P256SigningKey final {
public:
    static constexpr qsizetype kRawSize = 32;

    // A new random key whose public point has the smaller of its two possible Y coordinates
    // (Y <= p - Y), so the point is fully given by X. Throws CryptoError.
    [[nodiscard]] static P256SigningKey generate();
    // The key of a private scalar: 32 big-endian bytes from 1 to n - 1. Throws CryptoError for
    // anything else.
    [[nodiscard]] static P256SigningKey fromRawRepresentation(const QByteArray &scalar);

    // The private scalar, 32 big-endian bytes.
    [[nodiscard]] QByteArray rawRepresentation() const;
    // The public point in uncompressed X9.63 form: 0x04, X, Y (65 bytes).
    [[nodiscard]] QByteArray x963PublicKey() const;
    // The signature's raw form: r then s, each 32 big-endian bytes. Throws CryptoError.
    [[nodiscard]] QByteArray signature(const QByteArray &message) const;

private:
    struct Key;
    explicit P256SigningKey(std::shared_ptr<const Key> key);

    std::shared_ptr<const Key> m_key;
};

} // namespace orvane::crypto
