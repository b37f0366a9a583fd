/*
 * Checks a detached signature with OpenSSL's one-shot verify call; a failure at any step gives the
 * same false as a wrong signature.
 */
#include "Updater/Ed25519Signature.h"

#include "Platform/OpenSslPointer_p.h"

#include <openssl/evp.h>

namespace orvane {

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature) {
    using crypto::OpenSslPointer;
    // The key length is passed below as a fixed 32, so a shorter array must be stopped here.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const OpenSslPointer<EVP_PKEY, EVP_PKEY_free> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), 32));
    const OpenSslPointer<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL may also return a negative error, hence the comparison with 1.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            std::size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            std::size_t(message.size())) == 1;
}

} // namespace orvane
