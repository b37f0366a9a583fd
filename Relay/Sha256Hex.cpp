/*
 * Hashes the UTF-8 form of a text through the crypto module.
 */
#include "Relay/Sha256Hex.h"

#include "Platform/Crypto.h"

namespace orvane {

QString sha256Hex(const QString &text) {
    return crypto::sha256Hex(text.toUtf8());
}

} // namespace orvane
