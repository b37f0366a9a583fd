#include "Platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace orvane::crypto {

namespace {

constexpr int kDigestSize = 32;

// The six bits a Base64 character stands for, or -1 outside the alphabet.
int sextet(char16_t unit, bool urlSafe) {
    if (unit >= u'A' && unit <= u'Z')
        return unit - u'A';
    if (unit >= u'a' && unit <= u'z')
        return unit - u'a' + 26;
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0' + 52;
    if (unit == (urlSafe ? u'-' : u'+'))
        return 62;
    if (unit == (urlSafe ? u'_' : u'/'))
        return 63;
    return -1;
}

// Checks the alphabet and padding of a Base64 text: the standard form needs whole groups of four
// characters, the URL-safe form may leave its padding out. The bits of a final partial group
// that fall beyond its last byte must be zero, as every encoder writes them, so that one byte
// string has exactly one text.
bool isWellFormed(const QString &text, bool urlSafe) {
    qsizetype padding = 0;
    int lastSextet = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'=') {
            ++padding;
            continue;
        }
        if (padding > 0)
            return false; // data after padding
        lastSextet = sextet(unit, urlSafe);
        if (lastSextet < 0)
            return false;
    }
    if (padding > 2)
        return false;
    if ((padding > 0 || !urlSafe) && text.size() % 4 != 0)
        return false;
    switch ((text.size() - padding) % 4) {
    case 1: // a single character holds no whole byte
        return false;
    case 2: // one byte: four bits left over
        return (lastSextet & 0x0f) == 0;
    case 3: // two bytes: two bits left over
        return (lastSextet & 0x03) == 0;
    default:
        return true;
    }
}

std::optional<QByteArray> decode(const QString &text, QByteArray::Base64Options options) {
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), options | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace

struct Sha256Hasher::State {
    EVP_MD_CTX *context = nullptr;
    bool finished = false;
    ~State() { EVP_MD_CTX_free(context); }
};

QByteArray sha256(const QByteArray &data) {
    QByteArray digest(kDigestSize, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()), &size,
                   EVP_sha256(), nullptr) != 1
        || size != kDigestSize)
        throw CryptoError();
    return digest;
}

QString sha256Hex(const QByteArray &data) {
    return QString::fromLatin1(sha256(data).toHex());
}

Sha256Hasher::Sha256Hasher() : m_state(std::make_unique<State>()) {
    m_state->context = EVP_MD_CTX_new();
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw CryptoError();
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(const char *data, qsizetype size) {
    if (m_state->finished || size < 0)
        throw CryptoError();
    if (size > 0 && EVP_DigestUpdate(m_state->context, data, size_t(size)) != 1)
        throw CryptoError();
}

QByteArray Sha256Hasher::finish() {
    if (m_state->finished)
        throw CryptoError();
    m_state->finished = true;
    QByteArray digest(kDigestSize, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char *>(digest.data()), &size) != 1
        || size != kDigestSize)
        throw CryptoError();
    return digest;
}

QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(std::max<qsizetype>(count, 0), Qt::Uninitialized);
    for (qsizetype offset = 0; offset < bytes.size();) {
        const int chunk = int(std::min<qsizetype>(bytes.size() - offset, INT_MAX));
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data() + offset), chunk) != 1)
            throw CryptoError();
        offset += chunk;
    }
    return bytes;
}

QString base64(const QByteArray &data) {
    return QString::fromLatin1(data.toBase64());
}

QString base64Url(const QByteArray &data) {
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> fromBase64(const QString &text) {
    if (!isWellFormed(text, false))
        return std::nullopt;
    return decode(text, QByteArray::Base64Encoding);
}

std::optional<QByteArray> fromBase64Url(const QString &text) {
    if (!isWellFormed(text, true))
        return std::nullopt;
    return decode(text, QByteArray::Base64UrlEncoding);
}

} // namespace orvane::crypto
