/*
 * Creates, imports and uses P-256 signing keys through OpenSSL. Generated and imported scalars
 * both pass through fromRawRepresentation(), which checks the range, derives the public point and
 * builds the OpenSSL key pair, so the three parts of a Key belong together. signature() then signs
 * with that pair and turns OpenSSL's DER output into fixed-width bytes. Failures of the checked
 * OpenSSL calls surface as CryptoError, while owning pointers release whatever was allocated
 * before the throw.
 */
#include "Platform/P256SigningKey.h"

#include "Platform/Crypto.h"
#include "Platform/OpenSslPointer_p.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace orvane::crypto {

namespace {

// One format byte, then X and Y at full width: 65 bytes on this curve.
constexpr qsizetype kPointSize = 1 + 2 * P256SigningKey::kRawSize;

using BigNumber = OpenSslPointer<BIGNUM, BN_clear_free>;
using BigNumberContext = OpenSslPointer<BN_CTX, BN_CTX_free>;
using Point = OpenSslPointer<EC_POINT, EC_POINT_free>;
using Group = OpenSslPointer<EC_GROUP, EC_GROUP_free>;
using ParamBuilder = OpenSslPointer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = OpenSslPointer<OSSL_PARAM, OSSL_PARAM_free>;
using KeyContext = OpenSslPointer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = OpenSslPointer<EVP_MD_CTX, EVP_MD_CTX_free>;
using Signature = OpenSslPointer<ECDSA_SIG, ECDSA_SIG_free>;

template <typename T>
T *checked(T *pointer) {
    if (pointer == nullptr)
        throw CryptoError();
    return pointer;
}

// Only for OpenSSL calls that report success as exactly 1; zero and negative results both throw.
// Comparisons such as BN_cmp must not go through it.
void check(int result) {
    if (result != 1)
        throw CryptoError();
}

// The group is built once, on first use, and lives until the process exits, so references to it
// and to its order stay valid.
const EC_GROUP &curve() {
    static const Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group)
        throw CryptoError();
    return *group;
}

BigNumber newNumber() { return BigNumber(checked(BN_secure_new())); }

// Pads with zeros on the left, so a value of 5 becomes 31 zero bytes and then 5. A number too
// large for the width throws instead of being cut.
QByteArray bytesOf(const BIGNUM &number) {
    QByteArray bytes(P256SigningKey::kRawSize, Qt::Uninitialized);
    if (BN_bn2binpad(&number, reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != bytes.size())
        throw CryptoError();
    return bytes;
}

// d·G, the public point of a private scalar.
Point publicPoint(const BIGNUM &scalar, BN_CTX &context) {
    Point point(checked(EC_POINT_new(&curve())));
    // The scalar goes in the generator's place; the two nulls leave out the optional second point
    // and its factor.
    check(EC_POINT_mul(&curve(), point.get(), &scalar, nullptr, nullptr, &context));
    return point;
}

QByteArray uncompressed(const EC_POINT &point, BN_CTX &context) {
    QByteArray bytes(kPointSize, Qt::Uninitialized);
    if (EC_POINT_point2oct(&curve(), &point, POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()), &context)
        != size_t(kPointSize))
        throw CryptoError();
    return bytes;
}

// The caller owns the returned key. The builder refers to the scalar and the public bytes without
// copying them, so both must outlive the OSSL_PARAM_BLD_to_param call.
EVP_PKEY *keyPair(const BIGNUM &scalar, const QByteArray &publicKey) {
    ParamBuilder builder(checked(OSSL_PARAM_BLD_new()));
    check(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0));
    check(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar));
    check(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey.constData(),
                                           size_t(publicKey.size())));
    const Params params(checked(OSSL_PARAM_BLD_to_param(builder.get())));
    const KeyContext context(checked(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)));
    check(EVP_PKEY_fromdata_init(context.get()));
    EVP_PKEY *key = nullptr;
    check(EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()));
    return checked(key);
}

} // namespace

// Owns the key pair. The pointer starts null so that a Key abandoned before keyPair() succeeds can
// still be destroyed: EVP_PKEY_free accepts null.
struct P256SigningKey::Key {
    EVP_PKEY *pair = nullptr;
    QByteArray raw;
    QByteArray publicKey;

    ~Key() {
        EVP_PKEY_free(pair);
        raw.fill('\0');
    }
};

P256SigningKey::P256SigningKey(std::shared_ptr<const Key> key) : m_key(std::move(key)) {}

P256SigningKey P256SigningKey::fromRawRepresentation(const QByteArray &scalar) {
    if (scalar.size() != kRawSize)
        throw CryptoError();
    const BigNumberContext context(checked(BN_CTX_secure_new()));
    const BigNumber d(checked(BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()),
                                        int(scalar.size()), BN_secure_new())));
    // A private scalar must lie between 1 and n - 1, where n is the group's order. Zero would give
    // the point at infinity, which has no X and Y to export.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(&curve())) >= 0)
        throw CryptoError();
    const Point point = publicPoint(*d, *context);
    auto key = std::make_shared<Key>();
    key->publicKey = uncompressed(*point, *context);
    key->raw = scalar;
    key->pair = keyPair(*d, key->publicKey);
    return P256SigningKey(std::move(key));
}

P256SigningKey P256SigningKey::generate() {
    const BigNumberContext context(checked(BN_CTX_secure_new()));
    const BIGNUM &order = *EC_GROUP_get0_order(&curve());
    const BigNumber d = newNumber();
    // The random range includes 0 and excludes the order, so zero is the one result that has to be
    // drawn again.
    do {
        check(BN_priv_rand_range_ex(d.get(), &order, 0, context.get()));
    } while (BN_is_zero(d.get()));

    // -Q = (X, p - Y) belongs to n - d: pick whichever of the two has the smaller Y.
    const Point point = publicPoint(*d, *context);
    const BigNumber y = newNumber();
    const BigNumber p = newNumber();
    const BigNumber otherY = newNumber();
    check(EC_POINT_get_affine_coordinates(&curve(), point.get(), nullptr, y.get(), context.get()));
    check(EC_GROUP_get_curve(&curve(), p.get(), nullptr, nullptr, context.get()));
    check(BN_sub(otherY.get(), p.get(), y.get()));
    // With small numbers, p = 23 and Y = 15 give 8 for the other point, so d becomes n - d; with Y
    // = 8 it stays. The two never tie because p is odd, and n - d is still between 1 and n - 1.
    if (BN_cmp(y.get(), otherY.get()) > 0)
        check(BN_sub(d.get(), &order, d.get()));
    // The public point is computed afresh from the final scalar, as the one above belongs to the
    // negated key if d was replaced. Imported scalars skip this choice and may have either Y.
    return fromRawRepresentation(bytesOf(*d));
}

QByteArray P256SigningKey::rawRepresentation() const {
    return m_key->raw;
}

QByteArray P256SigningKey::x963PublicKey() const {
    return m_key->publicKey;
}

QByteArray P256SigningKey::signature(const QByteArray &message) const {
    const DigestContext context(checked(EVP_MD_CTX_new()));
    check(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key->pair));
    const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
    size_t length = 0;
    // Without a buffer this call only reports the largest size the signature can take. The second
    // call signs and sets the length actually written, which may be smaller, so parsing goes by
    // that length and not by the array's size.
    check(EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())));
    QByteArray der(qsizetype(length), Qt::Uninitialized);
    check(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &length, data,
                         size_t(message.size())));

    // Parsing advances the pointer it is given, hence a separate cursor.
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    const Signature signature(checked(d2i_ECDSA_SIG(nullptr, &cursor, long(length))));
    const BIGNUM *r = nullptr;
    const BIGNUM *s = nullptr;
    // Both numbers still belong to the signature object and are valid only while it lives.
    ECDSA_SIG_get0(signature.get(), &r, &s);
    // DER drops leading zeros, so r and s vary in length there; padding each to full width puts s
    // at a fixed offset.
    return bytesOf(*r) + bytesOf(*s);
}

} // namespace orvane::crypto
