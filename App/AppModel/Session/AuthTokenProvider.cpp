/*
 * Passes token requests and invalidations on to the sign-in service through a weak pointer: once
 * that service is destroyed, a request throws an authentication error and an invalidation does
 * nothing.
 */
#include "App/AppModel/Session/AuthTokenProvider.h"

#include "Auth/AuthService.h"
#include "Chat/ChatError.h"

namespace orvane {

AuthTokenProvider::AuthTokenProvider(AuthService &auth) : m_auth(&auth) {}

QCoro::Task<QString> AuthTokenProvider::accessToken() {
    const QPointer<AuthService> auth = m_auth;
    if (!auth)
        throw ChatError::authentication();
    co_return co_await auth->accessToken();
}

void AuthTokenProvider::invalidateAccessToken() {
    if (m_auth)
        m_auth->invalidateAccessToken();
}

} // namespace orvane
