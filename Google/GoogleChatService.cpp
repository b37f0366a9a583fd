#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleResourceShape.h"
#include "Platform/Uuid.h"

#include <algorithm>

namespace orvane {

namespace {

const QString kForbiddenInResourceNames[] = {QStringLiteral("?"), QStringLiteral("#"), QStringLiteral(".."),
                                             QStringLiteral("\\")};
// No real resource name is percent-encoded at all; this many nested encodings are still read.
constexpr int kDecodingRounds = 4;
// An encoded slash would split one id into two on a server that decodes the path.
const QString kEncodedSlash = QStringLiteral("%2f");

// No Google resource name holds a control character or a line separator; a server or a log
// could read one as syntax.
bool isControl(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// One form of a name, as written or once decoded. `idsRequired`: every segment between slashes
// is an id, so none may be empty.
bool holdsForbiddenText(const QString &name, bool idsRequired) {
    for (const QString &forbidden : kForbiddenInResourceNames) {
        if (name.contains(forbidden))
            return true;
    }
    if (name.contains(kEncodedSlash, Qt::CaseInsensitive) || std::any_of(name.cbegin(), name.cend(), isControl))
        return true;
    const QStringList segments = name.split(u'/');
    return std::any_of(segments.cbegin(), segments.cend(), [idsRequired](const QString &segment) {
        return segment == QLatin1String(".") || (idsRequired && segment.isEmpty());
    });
}

} // namespace

GoogleChatService::GoogleChatService(AccessTokenProvider accessToken, HttpClient &session,
                                     RefreshCallback refreshAccessToken, GoogleEndpoints endpoints, Clock &clock)
    : m_accessToken(std::move(accessToken)), m_session(session), m_endpoints(std::move(endpoints)), m_clock(clock),
      m_identityEpoch(newUuidString()), m_refreshAccessToken(std::move(refreshAccessToken)),
      m_retrySleep([this](double seconds, CancelToken token) { return defaultRetrySleep(seconds, std::move(token)); }) {}

QCoro::Task<> GoogleChatService::defaultRetrySleep(double seconds, CancelToken token) {
    co_await m_clock.sleep(seconds, std::move(token));
}

void GoogleChatService::validateResourceName(const QString &name, const QString &prefix) {
    // Media names are opaque tokens, which may hold "//"; every other name is collections and ids.
    const bool idsRequired = !prefix.isEmpty();
    bool valid = name.startsWith(prefix) && !holdsForbiddenText(name, idsRequired);
    // A server decodes the path before it resolves it, so an encoded "%2e%2e" would act as "..";
    // every decoding of the name must pass as well. A name still encoded after kDecodingRounds
    // decodings is refused rather than unwrapped further, which keeps the check linear.
    QByteArray encoded = name.toUtf8();
    for (int round = 0; valid && encoded.contains('%'); ++round) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
        if (decoded == encoded)
            break;
        valid = round < kDecodingRounds && !holdsForbiddenText(QString::fromUtf8(decoded), idsRequired);
        encoded = decoded;
    }
    if (!valid)
        throw ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
}

void GoogleChatService::requireResourceShape(const QString &name, const QStringList &collections) {
    validateResourceName(name, collections.constFirst() + u'/');
    if (!hasGoogleResourceShape(name, collections))
        throw ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
}

} // namespace orvane
