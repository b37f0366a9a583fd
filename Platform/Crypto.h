#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// SHA-256, secure random bytes and Base64 forms, over OpenSSL's libcrypto.
namespace orvane::crypto {

// Thrown when the system's random source or the digest fails; callers never get weak bytes.
class CryptoError : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override { return "A cryptographic operation failed."; }
};

[[nodiscard]] QByteArray sha256(const QByteArray &data);
// 64 lower-case hexadecimal digits.
[[nodiscard]] QString sha256Hex(const QByteArray &data);

// Incremental SHA-256 for data that arrives in pieces (files, streams).
class Sha256Hasher final {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher &) = delete;
    Sha256Hasher &operator=(const Sha256Hasher &) = delete;

    void update(const char *data, qsizetype size);
    void update(const QByteArray &data) { update(data.constData(), data.size()); }
    // The 32-byte digest; the hasher cannot be updated afterwards.
    [[nodiscard]] QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// `count` bytes from the system's cryptographically secure generator.
[[nodiscard]] QByteArray randomBytes(qsizetype count);

[[nodiscard]] QString base64(const QByteArray &data);
// URL-safe alphabet ("-", "_"), no padding.
[[nodiscard]] QString base64Url(const QByteArray &data);
// Strict decoding: returns nullopt for characters outside the alphabet or bad padding.
[[nodiscard]] std::optional<QByteArray> fromBase64(const QString &text);
// Accepts the URL-safe alphabet with or without padding.
[[nodiscard]] std::optional<QByteArray> fromBase64Url(const QString &text);

} // namespace orvane::crypto
