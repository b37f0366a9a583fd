#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Platform/Uuid.h"

namespace orvane {

namespace {

const QString kForbiddenInResourceNames[] = {QStringLiteral("?"), QStringLiteral("#"), QStringLiteral(".."),
                                             QStringLiteral("\\"), QStringLiteral("\n")};

bool holdsForbiddenText(const QString &name) {
    for (const QString &forbidden : kForbiddenInResourceNames) {
        if (name.contains(forbidden))
            return true;
    }
    return false;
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
    bool valid = name.startsWith(prefix) && !holdsForbiddenText(name);
    // A server decodes the path before it resolves it, so an encoded "%2e%2e" would act as "..";
    // every decoding of the name, however deeply nested, must pass as well.
    QByteArray encoded = name.toUtf8();
    while (valid && encoded.contains('%')) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
        if (decoded == encoded)
            break;
        valid = !holdsForbiddenText(QString::fromUtf8(decoded));
        encoded = decoded;
    }
    if (!valid)
        throw ChatError::invalidInput(QStringLiteral("Invalid Google resource name."));
}

} // namespace orvane
