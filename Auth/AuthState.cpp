/*
 * Builds the signed-in session from a code exchange, folds later refresh results into it, and
 * turns it into JSON bytes and back. A successful refresh goes through update, which clears a
 * recorded refusal, while a refused one goes through recordAuthorizationError, which leaves the
 * tokens in place but makes isAuthorized false. The archive and unarchive functions share one set
 * of keys, so a change to either needs the matching change in the other.
 */
#include "Auth/AuthState.h"

#include "Platform/Json.h"

namespace orvane {

namespace {

// These strings are the stored layout. If a required key is renamed, existing archives are
// rejected; if an optional one such as the refresh token's is renamed, its value silently reads
// back as absent.
const QString kFormat = QStringLiteral("format");
const QString kFormatName = QStringLiteral("velquor.oauth-session");
const QString kVersion = QStringLiteral("version");
const QString kAuthorizationResponse = QStringLiteral("lastAuthorizationResponse");
const QString kTokenResponse = QStringLiteral("lastTokenResponse");
const QString kAuthorizationError = QStringLiteral("authorizationError");
const QString kScope = QStringLiteral("scope");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kNeedsTokenRefresh = QStringLiteral("needsTokenRefresh");
const QString kErrorCode = QStringLiteral("error");
const QString kErrorDescription = QStringLiteral("errorDescription");

} // namespace

AuthState AuthState::fromCodeExchange(AuthorizationResponse authorization, TokenResponse tokens) {
    AuthState state;
    // The token response's scope wins, and the scope from the redirect fills in when the response
    // names none. Both are copied before the moves below empty their sources.
    state.scope = tokens.scope ? tokens.scope : authorization.scope;
    state.refreshToken = tokens.refreshToken;
    state.lastAuthorizationResponse = std::move(authorization);
    state.lastTokenResponse = std::move(tokens);
    return state;
}

bool AuthState::isAuthorized() const {
    if (authorizationError)
        return false;
    // Expiry is not looked at: a session with an outdated access token and no refresh token still
    // counts as authorised.
    const bool hasAccessOrIdToken =
        lastTokenResponse && (lastTokenResponse->accessToken || lastTokenResponse->idToken);
    return hasAccessOrIdToken || refreshToken.has_value();
}

void AuthState::update(const TokenResponse &tokens) {
    lastTokenResponse = tokens;
    if (tokens.refreshToken)
        refreshToken = tokens.refreshToken;
    if (tokens.scope)
        scope = tokens.scope;
    authorizationError.reset();
    needsTokenRefresh = false;
}

void AuthState::recordAuthorizationError(const OAuthError &error) {
    authorizationError = error;
}

QByteArray AuthState::archive() const {
    QJsonObject object{{kFormat, kFormatName},
                       {kVersion, kArchiveVersion},
                       {kAuthorizationResponse, lastAuthorizationResponse.toArchiveJson()},
                       {kNeedsTokenRefresh, needsTokenRefresh}};
    if (lastTokenResponse)
        object.insert(kTokenResponse, lastTokenResponse->toArchiveJson());
    if (authorizationError) {
        // Only the code and description are written. The error's kind is not, because unarchive
        // rebuilds each one as oauthResponse.
        QJsonObject error{{kErrorCode, authorizationError->code()}};
        insertOptional(error, kErrorDescription, authorizationError->description());
        object.insert(kAuthorizationError, error);
    }
    insertOptional(object, kScope, scope);
    insertOptional(object, kRefreshToken, refreshToken);
    return canonicalJson(object);
}

std::optional<AuthState> AuthState::unarchive(const QByteArray &bytes) {
    try {
        const JsonReader reader = JsonReader::parse(bytes);
        // Format and version are checked before any other field is read, so a foreign or
        // differently versioned archive is turned away without interpreting its contents.
        if (reader.string(kFormat) != kFormatName || reader.integer(kVersion) != kArchiveVersion)
            return std::nullopt;
        AuthState state;
        state.lastAuthorizationResponse = AuthorizationResponse::fromArchiveJson(reader.reader(kAuthorizationResponse).object());
        if (const auto tokens = reader.optionalReader(kTokenResponse))
            state.lastTokenResponse = TokenResponse::fromArchiveJson(tokens->object());
        if (const auto error = reader.optionalReader(kAuthorizationError))
            state.authorizationError = OAuthError(OAuthError::oauthResponse, error->string(kErrorCode),
                                                  error->optionalString(kErrorDescription));
        state.scope = reader.optionalString(kScope);
        state.refreshToken = reader.optionalString(kRefreshToken);
        state.needsTokenRefresh = reader.boolean(kNeedsTokenRefresh);
        return state;
    } catch (const JsonError &) {
        // A missing or mistyped required field discards the whole archive, so callers never get a
        // half-filled state.
        return std::nullopt;
    }
}

} // namespace orvane
