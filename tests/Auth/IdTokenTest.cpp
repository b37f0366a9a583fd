/*
 * Checks how the text of an ID token becomes claims and which texts are refused. The tests start
 * from claims that parse, wrap them with authtest::jwt and then change them, so a refusal can be
 * put down to the change. The signature part is filler and the token still parses, so a parsed
 * token says nothing about who issued it.
 */
#include "Auth/IdToken.h"

#include "AuthTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(IdToken, ReadsTheClaimsOfTheTokenPayload) {
    const QJsonObject claims{{"iss", "https://accounts.google.com"},
                             {"sub", "1234"},
                             {"aud", "client"},
                             {"exp", 1700000600},
                             {"iat", 1700000000},
                             {"nonce", "n"},
                             {"email", "ada@example.com"},
                             {"name", "Ada"},
                             {"picture", "https://lh3.example/p"},
                             {"hd", "example.com"}};
    const std::optional<IdToken> token = IdToken::parse(authtest::jwt(claims));
    ASSERT_TRUE(token);
    // The single audience string becomes a list of one. The "hd" claim has no place in the result
    // and is passed over.
    EXPECT_EQ(*token, (IdToken{"https://accounts.google.com", "1234", {"client"},
                               Timestamp::fromSecondsSince1970(1700000600), Timestamp::fromSecondsSince1970(1700000000),
                               QString("n"), QString("ada@example.com"), QString("Ada"),
                               QString("https://lh3.example/p")}));

    QJsonObject listed = claims;
    listed["aud"] = QJsonArray{"a", "client"};
    // Only the optional claims are this lenient; a required claim of the wrong type refuses the
    // token, as the next test shows.
    listed["name"] = 5;
    listed.remove("nonce");
    const std::optional<IdToken> second = IdToken::parse(authtest::jwt(listed));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->audience, (QStringList{"a", "client"}));
    EXPECT_EQ(second->name, std::nullopt) << "a profile claim of another type counts as absent";
    EXPECT_EQ(second->nonce, std::nullopt);
}

TEST(IdToken, RefusesMalformedTokens) {
    const QJsonObject claims{{"iss", "i"}, {"sub", "s"}, {"aud", "a"}, {"exp", 2}, {"iat", 1}};
    // These claims must parse as they stand, or the refusals below would prove nothing.
    ASSERT_TRUE(IdToken::parse(authtest::jwt(claims)));
    for (const char *required : {"iss", "sub", "aud", "exp", "iat"}) {
        QJsonObject missing = claims;
        missing.remove(required);
        EXPECT_FALSE(IdToken::parse(authtest::jwt(missing))) << required;
    }
    QJsonObject wrongType = claims;
    // A number written as a string is not accepted here, unlike expires_in in the token endpoint's
    // answer.
    wrongType["exp"] = "2";
    EXPECT_FALSE(IdToken::parse(authtest::jwt(wrongType)));
    wrongType = claims;
    // An audience list is allowed, but it must name at least one audience.
    wrongType["aud"] = QJsonArray{};
    EXPECT_FALSE(IdToken::parse(authtest::jwt(wrongType)));

    const QString good = authtest::jwt(claims);
    const QStringList parts = good.split('.');
    // A token has exactly three parts, so two or four are refused, and so is a middle part that is
    // not base64url.
    for (const QString &text : {QString(), QString("abc"), parts[0] + "." + parts[1],
                                good + ".x", parts[0] + ".!!!." + parts[2], "e30." + parts[1].chopped(2) + "." + parts[2],
                                "W10." + parts[1] + "." + parts[2]})
        EXPECT_FALSE(IdToken::parse(text)) << text.toStdString();
}
