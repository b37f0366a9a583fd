/*
 * Makes X.509 certificates with OpenSSL and hands them out as Qt objects. The constructor makes a
 * self-signed root and keeps it as a QSslCertificate and a PEM key; issue() turns both back into
 * OpenSSL objects and signs a fresh leaf with them. PEM text in memory BIOs is the bridge in both
 * directions. A step that fails its check() throws, and the owning pointers free what was made up
 * to then.
 */
#include "TestCertificateAuthority.h"

#include "Platform/OpenSslPointer_p.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace orvane {

namespace {

using crypto::OpenSslPointer;
using Key = OpenSslPointer<EVP_PKEY, EVP_PKEY_free>;
using Certificate = OpenSslPointer<X509, X509_free>;
using Bio = OpenSslPointer<BIO, BIO_free>;
using BigNumber = OpenSslPointer<BIGNUM, BN_free>;
using Extension = OpenSslPointer<X509_EXTENSION, X509_EXTENSION_free>;

void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(std::string("Test certificate authority: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

QByteArray bioContents(BIO *bio) {
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the bytes are copied before the caller
    // frees the BIO.
    return QByteArray(data, size);
}

QByteArray keyPem(EVP_PKEY *key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted, which lets keyFromPem() read it
    // back without a prompt.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key export failed");
    return bioContents(bio.get());
}

QSslCertificate toQt(X509 *certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate export failed");
    return QSslCertificate(bioContents(bio.get()), QSsl::Pem);
}

Key keyFromPem(const QByteArray &pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "key import failed");
    return key;
}

Certificate fromQt(const QSslCertificate &certificate) {
    // The BIO reads this buffer in place without copying it, so the text needs a name that
    // outlives the BIO.
    const QByteArray pem = certificate.toPem();
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    Certificate result(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(result != nullptr, "certificate import failed");
    return result;
}

// Fields common to the authority and its leaves; the issuer and extensions are added after.
Certificate newCertificate(EVP_PKEY *subjectKey, const QString &commonName) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "out of memory");
    // Extensions exist only from version 3 on.
    check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    BigNumber serial(BN_new());
    // 120 random bits take at most 15 bytes, within the 20 that X.509 serials may have, and make a
    // repeat under one issuer very unlikely.
    check(BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr, "serial");
    // The early start keeps the certificate valid for a checker whose clock runs a little behind.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr, "validity");
    // Counted from now, not from the start: 30 * 24 * 3600 is 2592000 seconds, so the whole span
    // is thirty days and an hour.
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600) != nullptr, "validity");
    check(X509_set_pubkey(certificate.get(), subjectKey) == 1, "public key");
    const QByteArray name = commonName.toUtf8();
    check(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(name.constData()),
                                     static_cast<int>(name.size()), -1, 0) == 1,
          "subject");
    return certificate;
}

// The context gives OpenSSL both certificates, from which it works out values such as "hash" and
// "keyid:always". The subject's public key must therefore be set before a key identifier is added.
void addExtension(X509 *certificate, X509 *issuer, int nid, const QByteArray &value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    check(extension != nullptr, "extension");
    // The certificate stores its own duplicate, so the local extension is still freed here; -1
    // appends it after the earlier ones.
    check(X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    const Key key = newKey();
    const Certificate certificate = newCertificate(key.get(), QStringLiteral("Velquor Test Authority"));
    X509 *self = certificate.get();
    // Issuer and subject are the same name, which makes this a root.
    check(X509_set_issuer_name(self, X509_get_subject_name(self)) == 1, "issuer");
    addExtension(self, self, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(self, self, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Leaves copy this identifier through "keyid:always" in issue(), which fails if the authority
    // has none.
    addExtension(self, self, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above. X509_sign returns the signature's length, hence the test for more than zero.
    check(X509_sign(self, key.get(), EVP_sha256()) > 0, "signature");
    m_certificate = toQt(self);
    m_privateKeyPem = keyPem(key.get());
}

const TestCertificateAuthority &TestCertificateAuthority::shared() {
    // Never destroyed: Qt's TLS backend may already be gone when statics are torn down.
    static const auto *authority = new TestCertificateAuthority();
    return *authority;
}

TestCertificateAuthority::Leaf TestCertificateAuthority::issue(const QStringList &dnsNames,
                                                               const QList<QHostAddress> &addresses) const {
    QStringList alternativeNames;
    for (const QString &name : dnsNames)
        alternativeNames << QStringLiteral("DNS:") + name;
    for (const QHostAddress &address : addresses)
        alternativeNames << QStringLiteral("IP:") + address.toString();
    // This also guards the common name below, which takes the first address when there are no DNS
    // names.
    check(!alternativeNames.isEmpty(), "a leaf needs at least one name");

    const Key authorityKey = keyFromPem(m_privateKeyPem);
    const Certificate authority = fromQt(m_certificate);
    const Key key = newKey();
    const QString commonName = dnsNames.isEmpty() ? addresses.first().toString() : dnsNames.first();
    const Certificate certificate = newCertificate(key.get(), commonName);
    X509 *leaf = certificate.get();
    // A verifier finds the issuer by name, so this must equal the authority's subject exactly.
    check(X509_set_issuer_name(leaf, X509_get_subject_name(authority.get())) == 1, "issuer");
    addExtension(leaf, authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(leaf, authority.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(leaf, authority.get(), NID_ext_key_usage, "serverAuth");
    addExtension(leaf, authority.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(leaf, authority.get(), NID_subject_alt_name, alternativeNames.join(u',').toUtf8());
    check(X509_sign(leaf, authorityKey.get(), EVP_sha256()) > 0, "signature");
    return Leaf{toQt(leaf), QSslKey(keyPem(key.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey)};
}

} // namespace orvane
