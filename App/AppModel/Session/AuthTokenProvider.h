#pragma once

#include "Google/GoogleTokenProvider.h"

#include <QPointer>

namespace orvane {

class AuthService;

// Hands the Google client the sign-in service's tokens. The model owns it and gives the client
// only weak references, so a client that outlives the model gets ChatError::authentication.
class AuthTokenProvider final : public GoogleTokenProvider {
public:
    explicit AuthTokenProvider(AuthService &auth);

    QCoro::Task<QString> accessToken() override;
    void invalidateAccessToken() override;

private:
    QPointer<AuthService> m_auth;
};

} // namespace orvane
