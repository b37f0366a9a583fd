/*
 * Checks the state kept after a sign-in: which tokens make it authorized, how a refresh answer
 * merges into it, and how it survives being archived. Most tests pair a fixed redirect answer with
 * a token answer of chosen tokens through fromCodeExchange, change the state in place with update
 * or recordAuthorizationError, and compare whole values. The last test covers the token answer
 * alone, whose server JSON gives a lifetime in seconds where the parsed value holds a point in
 * time.
 */
#include "Auth/AuthState.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// AuthorizationRequest::make draws fresh secrets, so two calls give unequal responses. A test that
// compares states has to keep the one it built and not build a second.
AuthorizationResponse signInResponse() {
    const AuthorizationRequest request = AuthorizationRequest::make(
        QUrl("https://accounts.google.com/o/oauth2/v2/auth"), QUrl("https://oauth2.googleapis.com/token"), "client",
        QString("secret"), {"openid", "email"}, QUrl("http://127.0.0.1:4000/"), "code", {{"prompt", "consent"}});
    return AuthorizationResponse{request, "4/code", QString("openid email")};
}

// Leaves the scope unset, so a state built from this answer has to take its scope from the
// redirect.
TokenResponse tokens(std::optional<QString> access, std::optional<QString> id, std::optional<QString> refresh) {
    TokenResponse response;
    response.accessToken = std::move(access);
    // The half second makes a round trip fail if the archive keeps whole seconds only.
    response.accessTokenExpirationDate = Timestamp{1000.5};
    response.tokenType = "Bearer";
    response.idToken = std::move(id);
    response.refreshToken = std::move(refresh);
    response.grantType = "authorization_code";
    // A member without a field of its own, so the archive tests also cover the additional
    // parameters.
    response.additionalParameters = QJsonObject{{"refresh_token_expires_in", 604799}};
    return response;
}

} // namespace

TEST(AuthState, AuthorizedWithAnyTokenAndNoRecordedError) {
    const auto none = std::optional<QString>();
    EXPECT_FALSE(AuthState::fromCodeExchange(signInResponse(), tokens(none, none, none)).isAuthorized());
    EXPECT_TRUE(AuthState::fromCodeExchange(signInResponse(), tokens("a", none, none)).isAuthorized());
    EXPECT_TRUE(AuthState::fromCodeExchange(signInResponse(), tokens(none, "i", none)).isAuthorized());
    EXPECT_TRUE(AuthState::fromCodeExchange(signInResponse(), tokens(none, none, "r")).isAuthorized());

    // All three tokens are present here, so only the recorded error can turn the result to false.
    AuthState refused = AuthState::fromCodeExchange(signInResponse(), tokens("a", "i", "r"));
    refused.recordAuthorizationError(OAuthError(OAuthError::oauthResponse, "invalid_grant"));
    EXPECT_FALSE(refused.isAuthorized());
}

TEST(AuthState, RefreshKeepsTheRefreshTokenWhenTheAnswerHasNone) {
    AuthState state = AuthState::fromCodeExchange(signInResponse(), tokens("a1", "i1", "r1"));
    EXPECT_EQ(state.refreshToken, "r1");
    EXPECT_EQ(state.scope, "openid email") << "the redirect's scope when the token answer names none";
    state.needsTokenRefresh = true;

    // A server may leave the refresh token out of its answer to a refresh. The state must then
    // hold on to "r1", or the next refresh would have nothing to send.
    TokenResponse refreshed = tokens("a2", "i2", std::nullopt);
    refreshed.grantType = "refresh_token";
    refreshed.scope = "openid";
    state.update(refreshed);
    EXPECT_EQ(state.refreshToken, "r1");
    // The response is kept as it was received, without a refresh token. The surviving "r1"
    // therefore lives in the state's own field and is not written into the response.
    EXPECT_EQ(state.lastTokenResponse, refreshed);
    EXPECT_EQ(state.scope, "openid");
    EXPECT_FALSE(state.needsTokenRefresh);

    // A new refresh token in the answer replaces the kept one, since the server may have retired
    // the old one.
    refreshed.refreshToken = "r2";
    state.update(refreshed);
    EXPECT_EQ(state.refreshToken, "r2");
}

TEST(AuthState, ArchiveRoundTripsAndIsDeterministic) {
    AuthState state = AuthState::fromCodeExchange(signInResponse(), tokens("a+b/c", "i", "1//r"));
    const QByteArray bytes = state.archive();
    EXPECT_EQ(AuthState::unarchive(bytes), state);
    // Reading and writing again gives the same bytes, so neither key order nor number format may
    // depend on how the state came about.
    EXPECT_EQ(AuthState::unarchive(bytes)->archive(), bytes);
    EXPECT_EQ(state.archive(), bytes);

    state.needsTokenRefresh = true;
    state.recordAuthorizationError(OAuthError(OAuthError::oauthResponse, "invalid_grant", QString("Token expired")));
    const QByteArray changed = state.archive();
    EXPECT_NE(changed, bytes);
    const std::optional<AuthState> restored = AuthState::unarchive(changed);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, state);
    EXPECT_FALSE(restored->isAuthorized());

    // With the optional parts taken away, the archive has to bring them back as absent and not as
    // empty strings or an empty response.
    AuthState bare = AuthState::fromCodeExchange(signInResponse(), tokens("a", std::nullopt, std::nullopt));
    bare.lastTokenResponse.reset();
    bare.scope.reset();
    EXPECT_EQ(AuthState::unarchive(bare.archive()), bare);

    // URLs are written fully encoded, and read back equal however they were written.
    for (const char *redirect : {"##", "http://127.0.0.1:4000/a b?c=%41#d#e", "http://[::1]:4000/%7e"}) {
        AuthState odd = bare;
        odd.lastAuthorizationResponse.request.redirectURL = QUrl(redirect);
        odd.lastAuthorizationResponse.request.tokenEndpoint = QUrl(QString("https://o.test/t") + redirect);
        EXPECT_EQ(AuthState::unarchive(odd.archive()), odd) << redirect;
    }
}

TEST(AuthState, RefusesWhatIsNotThisArchiveFormat) {
    const QByteArray good = AuthState::fromCodeExchange(signInResponse(), tokens("a", "i", "r")).archive();
    const QJsonObject object = QJsonDocument::fromJson(good).object();
    // Changes one member of an archive that is otherwise good, so a refusal can be put down to
    // that member. An undefined value stands for removing the key.
    const auto with = [&object](const QString &key, const QJsonValue &value) {
        QJsonObject changed = object;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return QJsonDocument(changed).toJson();
    };
    // Covers input that is not JSON, JSON that is no object, an archive cut in half, and single
    // members that are missing, foreign or of the wrong type. The string "yes" must not pass as a
    // boolean.
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("bplist00"), QByteArray("[]"), good.left(good.size() / 2),
          with("version", 2), with("version", QJsonValue::Undefined), with("format", "other"),
          with("lastAuthorizationResponse", QJsonValue::Undefined), with("needsTokenRefresh", "yes"),
          with("lastTokenResponse", QJsonObject{{"accessToken", 5}, {"grantType", "x"}, {"additionalParameters", QJsonObject()}})})
        EXPECT_FALSE(AuthState::unarchive(bytes)) << bytes.left(80).toStdString();
}

TEST(TokenResponse, ReadsTheTokenEndpointsAnswer) {
    const QJsonObject body{{"access_token", "ya29.a"}, {"expires_in", 3599},     {"token_type", "Bearer"},
                           {"id_token", "x.y.z"},      {"refresh_token", "1//r"}, {"scope", "openid email"},
                           {"refresh_token_expires_in", 604799}};
    // The last argument is the time the lifetime counts from: 100 + 3599 gives the expiration
    // 3699. Members with a field of their own are left out of the additional parameters.
    const TokenResponse response = TokenResponse::fromServerJson(body, "authorization_code", Timestamp{100});
    EXPECT_EQ(response, (TokenResponse{QString("ya29.a"), Timestamp{3699}, QString("Bearer"), QString("x.y.z"),
                                       QString("1//r"), QString("openid email"), "authorization_code",
                                       QJsonObject{{"refresh_token_expires_in", 604799}}}));
    EXPECT_EQ(TokenResponse::fromArchiveJson(response.toArchiveJson()), response);

    // A lifetime written as a string of digits is accepted too: 0 + "60" gives 60.
    EXPECT_EQ(TokenResponse::fromServerJson({{"expires_in", "60"}}, "refresh_token", Timestamp{0}).accessTokenExpirationDate,
              Timestamp{60});
    // A JSON null counts as absent, and without expires_in there is no expiration date rather than
    // one at the time of the answer.
    const TokenResponse minimal = TokenResponse::fromServerJson({{"access_token", "a"}, {"id_token", QJsonValue::Null}},
                                                                "refresh_token", Timestamp{0});
    EXPECT_EQ(minimal.accessTokenExpirationDate, std::nullopt);
    EXPECT_EQ(minimal.idToken, std::nullopt);

    // Unlike null, a present value of the wrong type fails the whole answer. "soon" is a string
    // like "60" above, but holds no number.
    for (const QJsonObject &bad : {QJsonObject{{"access_token", 5}}, QJsonObject{{"expires_in", "soon"}},
                                   QJsonObject{{"expires_in", QJsonArray{}}}, QJsonObject{{"refresh_token", true}}}) {
        try {
            (void)TokenResponse::fromServerJson(bad, "refresh_token", Timestamp{0});
            ADD_FAILURE() << "accepted " << QJsonDocument(bad).toJson().toStdString();
        } catch (const OAuthError &error) {
            EXPECT_EQ(error.kind(), OAuthError::unreadableResponse);
        }
    }
}
