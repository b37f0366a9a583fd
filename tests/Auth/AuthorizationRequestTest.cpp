/*
 * Pins down how form values are percent-encoded and how an authorization request is made, turned
 * into a browser URL and archived. The plus sign matters in both halves: form decoding reads a
 * bare plus as a space, so the encoder and the URL must each write it as %2B.
 */
#include "Auth/AuthorizationRequest.h"
#include "Auth/FormEncoding.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvane;

TEST(FormEncoding, EncodesEverySeparatorInAValue) {
    EXPECT_EQ(formencoding::encodeValue("a+b&c=d e/f"), "a%2Bb%26c%3Dd%20e/f");
    EXPECT_EQ(formencoding::encodeValue("AZaz09-._~"), "AZaz09-._~");
    // The percent sign is escaped as well, or decoding would change a value that contains one.
    // Other characters go out as their UTF-8 bytes, so é takes two escapes.
    EXPECT_EQ(formencoding::encodeValue("%?#é"), "%25%3F%23%C3%A9");
    EXPECT_EQ(formencoding::encode({{"token", "1//x+y=="}, {"a b", ""}}), "token=1//x%2By%3D%3D&a%20b=");
}

// The challenge is the unpadded base64url form of the SHA-256 hash of the verifier's characters as
// they stand, not of the bytes the verifier might decode to.
TEST(AuthorizationRequest, PkceS256MatchesTheRfcExample) {
    EXPECT_EQ(AuthorizationRequest::codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthorizationRequest, FreshSecretsAndTheAuthorizationUrl) {
    const auto make = [] {
        return AuthorizationRequest::make(QUrl("https://accounts.google.com/o/oauth2/v2/auth"),
                                          QUrl("https://oauth2.googleapis.com/token"), "client+1", QString("secret"),
                                          {"openid", "https://www.googleapis.com/auth/chat.messages"},
                                          QUrl("http://127.0.0.1:5123/"), "code",
                                          {{"access_type", "offline"}, {"prompt", "consent"}});
    };
    const AuthorizationRequest request = make();
    // Built from the same inputs as the first, so the differences checked below can only come from
    // fresh random values.
    const AuthorizationRequest other = make();
    // 32 bytes are 256 bits, which at 6 bits a character need 43 characters without padding. A
    // SHA-256 hash has that length too, so the challenge fits the same pattern.
    const QRegularExpression base64Url("^[A-Za-z0-9_-]{43}$");
    for (const QString &value : {request.state, request.nonce, request.codeVerifier, request.codeChallenge})
        EXPECT_TRUE(base64Url.match(value).hasMatch()) << value.toStdString();
    EXPECT_NE(request.state, other.state);
    EXPECT_NE(request.nonce, other.nonce);
    EXPECT_NE(request.codeVerifier, other.codeVerifier);
    EXPECT_NE(request.state, request.nonce);
    EXPECT_EQ(request.codeChallenge, AuthorizationRequest::codeChallengeS256(request.codeVerifier));
    EXPECT_EQ(request.codeChallengeMethod, "S256");

    const QUrl url = request.authorizationURL();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "accounts.google.com");
    EXPECT_EQ(url.path(), "/o/oauth2/v2/auth");
    const QList<std::pair<QString, QString>> expected{
        {"response_type", "code"},
        {"client_id", "client+1"},
        {"access_type", "offline"},
        {"prompt", "consent"},
        {"redirect_uri", "http://127.0.0.1:5123/"},
        {"scope", "openid https://www.googleapis.com/auth/chat.messages"},
        {"state", request.state},
        {"nonce", request.nonce},
        {"code_challenge", request.codeChallenge},
        {"code_challenge_method", "S256"},
    };
    // Comparing lists makes the order count: the caller's extra parameters sit between client_id
    // and redirect_uri. QUrlQuery does not read a plus as a space, so this comparison would also
    // pass with a bare plus; the encoded query is checked separately for that.
    EXPECT_EQ(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains("client_id=client%2B1"))
        << "a plus sign must not reach the server as a space";
    EXPECT_FALSE(url.toString().contains("secret")) << "the client secret never goes to the browser";
}

TEST(AuthorizationRequest, ArchiveFormRoundTrips) {
    AuthorizationRequest request = AuthorizationRequest::make(
        QUrl("https://a.example/o/oauth2/v2/auth"), QUrl("https://t.example/token"), "id", std::nullopt, {"openid"},
        QUrl("http://127.0.0.1:1/"), "code", {{"prompt", "consent"}});
    EXPECT_EQ(AuthorizationRequest::fromArchiveJson(request.toArchiveJson()), request);
    // The first round trip had no secret and must bring none back; this one makes sure that a
    // secret is not dropped.
    request.clientSecret = "s";
    EXPECT_EQ(AuthorizationRequest::fromArchiveJson(request.toArchiveJson()), request);
}
