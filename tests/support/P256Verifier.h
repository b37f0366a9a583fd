#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace orvane {

// ECDSA P-256 checks made straight with OpenSSL, never through the signer under test.

// Whether `rawSignature` (r then s, 32 bytes each) signs the SHA-256 of `message` for the public
// key in uncompressed X9.63 form (0x04, X, Y). False for a point that is not on the curve.
[[nodiscard]] bool verifyP256Signature(const QByteArray &x963PublicKey, const QByteArray &message,
                                       const QByteArray &rawSignature);

// The public point (X9.63) of a private scalar of 32 bytes; nothing for a scalar out of range.
[[nodiscard]] std::optional<QByteArray> p256PublicKeyOf(const QByteArray &scalar);

// Whether the point's Y is the smaller of Y and p - Y.
[[nodiscard]] bool hasSmallerY(const QByteArray &x963PublicKey);

// The X9.63 point of a JSON Web Key {"kty": "EC", "crv": "P-256", "x", "y"} whose coordinates are
// 43 characters of unpadded Base64url; nothing for any other shape or a point off the curve.
[[nodiscard]] std::optional<QByteArray> p256PointOfJwk(const QJsonObject &jwk);

} // namespace orvane
