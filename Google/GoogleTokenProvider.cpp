#include "Google/GoogleTokenProvider.h"

#include "Chat/ChatError.h"

namespace orvane {

namespace {

// Coroutines of their own, so that nothing they use lives in a closure that may go first.
QCoro::Task<QString> currentToken(std::weak_ptr<GoogleTokenProvider> provider) {
    // Held strongly only while the token is fetched.
    const std::shared_ptr<GoogleTokenProvider> strong = provider.lock();
    if (!strong)
        throw ChatError::authentication();
    co_return co_await strong->accessToken();
}

QCoro::Task<> rejectToken(std::weak_ptr<GoogleTokenProvider> provider) {
    if (const std::shared_ptr<GoogleTokenProvider> strong = provider.lock())
        strong->invalidateAccessToken();
    co_return;
}

} // namespace

std::function<QCoro::Task<QString>()> googleAccessToken(std::weak_ptr<GoogleTokenProvider> provider) {
    return [provider = std::move(provider)] { return currentToken(provider); };
}

std::function<QCoro::Task<>()> googleTokenRejected(std::weak_ptr<GoogleTokenProvider> provider) {
    return [provider = std::move(provider)] { return rejectToken(provider); };
}

} // namespace orvane
