#pragma once

#include <QString>

namespace orvane {

// The SHA-256 digest of the text's UTF-8 bytes as 64 lower-case hexadecimal digits: how the relay
// names a device's keychain entry and how proofs stand for tokens.
[[nodiscard]] QString sha256Hex(const QString &text);

} // namespace orvane
