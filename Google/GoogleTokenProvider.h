#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvane {

// What the Google client needs of the sign-in service, offered by the app model.
class GoogleTokenProvider {
public:
    virtual ~GoogleTokenProvider() = default;

    // The current access token, refreshed when needed; the sign-in service's error passes
    // unchanged.
    virtual QCoro::Task<QString> accessToken() = 0;
    // Marks the current token as rejected, so that the next accessToken() refreshes it.
    virtual void invalidateAccessToken() = 0;
};

// The two closures the Google client is built with. Both hold the provider weakly: once it is
// gone, the token closure fails with ChatError::authentication and the rejection closure does
// nothing.
[[nodiscard]] std::function<QCoro::Task<QString>()> googleAccessToken(std::weak_ptr<GoogleTokenProvider> provider);
[[nodiscard]] std::function<QCoro::Task<>()> googleTokenRejected(std::weak_ptr<GoogleTokenProvider> provider);

} // namespace orvane
