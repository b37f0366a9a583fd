#pragma once

#include <QByteArray>

namespace orvane {

// Whether `signature` (64 bytes) is the Ed25519 signature of `message` under `publicKey` (32 raw
// bytes). Malformed keys or signatures never verify.
[[nodiscard]] bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace orvane
