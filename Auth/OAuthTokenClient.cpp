/*
 * Runs the code exchange and the refresh as coroutines that meet in post(), which sends the form
 * and lets readAnswer() sort the reply into a token response or an OAuthError. The exchange also
 * checks the ID token if one came. performWithFreshTokens() sits on top: it hands out the tokens
 * in the shared AuthState while they are fresh, and otherwise lets callers with the same state
 * wait for one refresh. That refresh updates the state in place, and the callers then read their
 * tokens from it.
 */
#include "Auth/OAuthTokenClient.h"

#include "Auth/FormEncoding.h"
#include "Auth/IdToken.h"
#include "Auth/OAuthError.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"

#include <QJsonDocument>

namespace orvane {

namespace {

const QString kAuthorizationCodeGrant = QStringLiteral("authorization_code");
const QString kRefreshTokenGrant = QStringLiteral("refresh_token");

void addClient(formencoding::Fields &fields, const AuthorizationRequest &request) {
    fields.append({QStringLiteral("client_id"), request.clientID});
    if (request.clientSecret)
        fields.append({QStringLiteral("client_secret"), *request.clientSecret});
}

// An answer of the token endpoint: a token response, an OAuth error response, or neither.
TokenResponse readAnswer(const HttpResponse &response, const QString &grantType, Timestamp receivedAt) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && document.isObject();
    if (response.status == 200) {
        if (!isObject)
            throw OAuthError(OAuthError::unreadableResponse);
        return TokenResponse::fromServerJson(document.object(), grantType, receivedAt);
    }
    // RFC 6749 error responses come with 400 or 401; other 4xx may carry them too.
    if (response.status >= 400 && response.status < 500 && isObject) {
        const QJsonObject body = document.object();
        const QJsonValue error = body.value(QStringLiteral("error"));
        // A 4xx object without a string "error" is no OAuth answer and falls through to
        // serverStatus, as a 500 does.
        if (error.isString()) {
            const QJsonValue description = body.value(QStringLiteral("error_description"));
            throw OAuthError(OAuthError::oauthResponse, error.toString(),
                             description.isString() ? std::optional(description.toString()) : std::nullopt);
        }
    }
    // The status travels as the error's code, so for a 503 what() ends in "(503)".
    throw OAuthError(OAuthError::serverStatus, QString::number(response.status));
}

void checkIdToken(const QString &text, const AuthorizationRequest &request, Timestamp now) {
    const std::optional<IdToken> token = IdToken::parse(text);
    const QString host = request.authorizationEndpoint.host();
    const bool valid = token && token->nonce == request.nonce && token->audience.contains(request.clientID) &&
                       (token->issuer == QStringLiteral("https://") + host || token->issuer == host) &&
                       token->expiresAt > now;
    if (!valid)
        throw OAuthError(OAuthError::invalidIdToken);
}

} // namespace

OAuthTokenClient::OAuthTokenClient(HttpClient &http, Clock &clock) : m_http(http), m_clock(clock) {}

OAuthTokenClient::~OAuthTokenClient() {
    // A running refresh holds a pointer to this client, so it is cancelled before the members go.
    m_refresh.cancel();
}

QCoro::Task<TokenResponse> OAuthTokenClient::exchangeCode(AuthorizationRequest request, QString code, CancelToken token) {
    // The redirect URL must be the same one the authorization request carried, or the server
    // refuses the code.
    formencoding::Fields fields{{QStringLiteral("grant_type"), kAuthorizationCodeGrant},
                                {QStringLiteral("code"), code},
                                {QStringLiteral("redirect_uri"), request.redirectURL.toString(QUrl::FullyEncoded)},
                                {QStringLiteral("code_verifier"), request.codeVerifier}};
    addClient(fields, request);
    TokenResponse response =
        co_await post(request.tokenEndpoint, formencoding::encode(fields), kAuthorizationCodeGrant, token);
    // A failed check throws, so the caller never gets the access token that came with a bad ID
    // token.
    if (response.idToken)
        checkIdToken(*response.idToken, request, m_clock.wallNow());
    co_return response;
}

QCoro::Task<TokenResponse> OAuthTokenClient::refresh(AuthState state, CancelToken token) {
    if (!state.refreshToken)
        throw OAuthError(OAuthError::noRefreshToken);
    // This refers into the coroutine's own copy of the state, so it stays valid across the await.
    // Endpoint and client are those of the original sign-in, not of any current configuration.
    const AuthorizationRequest &request = state.lastAuthorizationResponse.request;
    formencoding::Fields fields{{QStringLiteral("grant_type"), kRefreshTokenGrant},
                                {QStringLiteral("refresh_token"), *state.refreshToken}};
    addClient(fields, request);
    co_return co_await post(request.tokenEndpoint, formencoding::encode(fields), kRefreshTokenGrant, token);
}

QCoro::Task<OAuthTokenClient::FreshTokens> OAuthTokenClient::performWithFreshTokens(std::shared_ptr<AuthState> state) {
    // Reads the state at the moment it is called, so the call after the refresh returns the new
    // tokens.
    const auto current = [&state] {
        const std::optional<TokenResponse> &tokens = state->lastTokenResponse;
        return FreshTokens{tokens ? tokens->accessToken : std::nullopt, tokens ? tokens->idToken : std::nullopt};
    };
    const std::optional<TokenResponse> &last = state->lastTokenResponse;
    // A token without an expiry date counts as fresh. Otherwise it must outlast the margin: were
    // that 60 seconds, a token with 30 left would be refreshed now rather than expire in use.
    const bool fresh = last && last->accessToken &&
                       (!last->accessTokenExpirationDate ||
                        *last->accessTokenExpirationDate > m_clock.wallNow().addingSeconds(kExpiryMarginSeconds));
    if (!state->needsTokenRefresh && fresh)
        co_return current();
    if (!state->refreshToken)
        throw OAuthError(OAuthError::noRefreshToken);

    // Three callers with the same state during one refresh cause a single request. A caller with
    // another state must not join, since its own tokens would stay old.
    if (!m_refresh.isRunning() || m_refreshingState.lock() != state) {
        m_refreshingState = state;
        m_refresh = SharedTask<void>::start([this, state](CancelToken token) -> QCoro::Task<void> {
            try {
                // If the refresh throws, update() is not reached and the old tokens stay as they
                // were.
                state->update(co_await refresh(*state, token));
            } catch (const OAuthError &error) {
                // Only a refusal by the server is recorded in the state. A timeout or an
                // unreadable answer says nothing about the grant, so a later call can try again.
                if (error.kind() == OAuthError::oauthResponse)
                    state->recordAuthorizationError(error);
                throw;
            }
        });
    }
    co_await m_refresh.wait();
    co_return current();
}

QCoro::Task<TokenResponse> OAuthTokenClient::post(QUrl endpoint, QByteArray body, QString grantType, CancelToken token) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(endpoint);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = std::move(body);
    request.timeoutSeconds = kTimeoutSeconds;
    std::optional<HttpResponse> response;
    try {
        response = co_await m_http.send(std::move(request), token);
    } catch (const HttpTransportError &) {
        // The reply's own text may quote the request; only the kind of failure goes on.
    }
    // Thrown outside the handler, with the response still empty as the sign of failure, so nothing
    // of the caught exception is carried along.
    if (!response)
        throw OAuthError(OAuthError::transport);
    // The clock is read after the answer has arrived, so the receipt time does not include the
    // wait.
    co_return readAnswer(*response, grantType, m_clock.wallNow());
}

} // namespace orvane
