/*
 * Checks P-256 keys and signatures from raw bytes or JSON Web Key fields. Points travel as 65
 * bytes, and publicKey turns such bytes into an OpenSSL key once they pass the curve check;
 * signature checking and the JSON Web Key path both depend on it to turn down bad points. Unusable
 * input comes back as false or as no value. Nothing is kept between calls except one compiled
 * pattern.
 */
#include "P256Verifier.h"

#include "Platform/OpenSslPointer_p.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <QRegularExpression>

namespace orvane {

namespace {

using crypto::OpenSslPointer;
using PublicKey = OpenSslPointer<EVP_PKEY, EVP_PKEY_free>;

// Gives a null pointer for a wrong length, a failed import or a point off the curve, so callers
// need a single test. The 65 bytes are 0x04 and two coordinates of 32.
PublicKey publicKey(const QByteArray &point) {
    if (point.size() != 65)
        return nullptr;
    OpenSslPointer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0);
    // The builder holds a pointer to the point's bytes until OSSL_PARAM_BLD_to_param copies them,
    // so `point` must stay unchanged up to there.
    OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
    OpenSslPointer<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder.get()));
    OpenSslPointer<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    // The import hands over ownership; taking it here frees the key when the curve check fails
    // too.
    PublicKey owned(key);
    // Import takes the point as given; make sure it lies on the curve.
    OpenSslPointer<EVP_PKEY_CTX, EVP_PKEY_CTX_free> check(EVP_PKEY_CTX_new(owned.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return owned;
}

// A coordinate of 32 bytes is 256 bits, and 43 characters of 6 bits are the fewest that hold it.
// The pattern runs first because fromBase64 skips foreign characters by default instead of
// failing.
std::optional<QByteArray> fromBase64Url(const QJsonValue &value) {
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    if (!value.isString() || !pattern.match(value.toString()).hasMatch())
        return std::nullopt;
    return QByteArray::fromBase64(value.toString().toLatin1(), QByteArray::Base64UrlEncoding);
}

} // namespace

bool verifyP256Signature(const QByteArray &x963PublicKey, const QByteArray &message, const QByteArray &rawSignature) {
    const PublicKey key = publicKey(x963PublicKey);
    if (!key || rawSignature.size() != 64)
        return false;
    const auto *raw = reinterpret_cast<const unsigned char *>(rawSignature.constData());
    OpenSslPointer<ECDSA_SIG, ECDSA_SIG_free> signature(ECDSA_SIG_new());
    BIGNUM *r = BN_bin2bn(raw, 32, nullptr);
    BIGNUM *s = BN_bin2bn(raw + 32, 32, nullptr);
    // On success the signature owns r and s, and freeing them here would free them twice; on
    // failure they still belong to this function.
    if (ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // EVP_DigestVerify expects an ECDSA signature in DER, not r and s side by side. With `der`
    // null, i2d_ECDSA_SIG allocates the buffer, which OPENSSL_free must release.
    unsigned char *der = nullptr;
    const int derSize = i2d_ECDSA_SIG(signature.get(), &der);
    if (derSize <= 0)
        return false;
    OpenSslPointer<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    const bool verified =
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), der, size_t(derSize),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
               == 1;
    OPENSSL_free(der);
    return verified;
}

std::optional<QByteArray> p256PublicKeyOf(const QByteArray &scalar) {
    OpenSslPointer<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    OpenSslPointer<BIGNUM, BN_free> d(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), int(scalar.size()), nullptr));
    // A private scalar lies between 1 and the group's order minus 1. Zero would give the point at
    // infinity, which has no X and Y.
    if (scalar.size() != 32 || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return std::nullopt;
    OpenSslPointer<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
    QByteArray bytes(65, Qt::Uninitialized);
    // Multiplies the group's generator by the scalar; the null point and scalar mean that nothing
    // is added to it.
    if (EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, nullptr) != 1
        || EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                              reinterpret_cast<unsigned char *>(bytes.data()), 65, nullptr)
               != 65)
        return std::nullopt;
    return bytes;
}

bool hasSmallerY(const QByteArray &x963PublicKey) {
    if (x963PublicKey.size() != 65)
        return false;
    OpenSslPointer<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    OpenSslPointer<BIGNUM, BN_free> p(BN_new());
    OpenSslPointer<BIGNUM, BN_free> otherY(BN_new());
    OpenSslPointer<BIGNUM, BN_free> y(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(x963PublicKey.constData()) + 33, 32, nullptr));
    EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, nullptr);
    // Y begins at byte 33, after 0x04 and X. With a small prime p = 23, Y = 9 has the counterpart
    // 14 and gives true, while Y = 14 gives false. An odd p rules out a tie.
    BN_sub(otherY.get(), p.get(), y.get());
    return BN_cmp(y.get(), otherY.get()) <= 0;
}

std::optional<QByteArray> p256PointOfJwk(const QJsonObject &jwk) {
    if (jwk.value(QStringLiteral("kty")) != QJsonValue(QStringLiteral("EC"))
        || jwk.value(QStringLiteral("crv")) != QJsonValue(QStringLiteral("P-256")))
        return std::nullopt;
    const auto x = fromBase64Url(jwk.value(QStringLiteral("x")));
    const auto y = fromBase64Url(jwk.value(QStringLiteral("y")));
    if (!x || !y || x->size() != 32 || y->size() != 32)
        return std::nullopt;
    // The JSON form has no format byte, so 0x04 goes in front; publicKey then decides whether the
    // two coordinates belong together.
    const QByteArray point = QByteArray(1, '\x04') + *x + *y;
    if (!publicKey(point))
        return std::nullopt;
    return point;
}

} // namespace orvane
