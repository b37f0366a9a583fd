/*
 * Checks how a downloaded client file is read and written, and pins the requested scopes and the
 * error texts. The table sends each case through decode as raw text, and the accepted ones also
 * through fromJson as a parsed object, so the two ways in must agree. Whatever is wrong with a
 * file, the caller sees the one configuration error.
 */
#include "Auth/AuthError.h"
#include "Auth/AuthScopes.h"
#include "Auth/GoogleOAuthConfiguration.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;

TEST(GoogleOAuthConfiguration, DecodesInstalledClientFiles) {
    // An absent expected value means that decode must throw, not that it returns something empty.
    struct Case {
        const char *json;
        std::optional<GoogleOAuthConfiguration> expected;
    };
    // The client id must be a string with at least one character that is not white space, yet it
    // is kept untrimmed: " 123\n" comes back with its space and line break. A null secret counts
    // as absent, while a number refuses the whole file. Unknown members are ignored, but the
    // "installed" object is required, so a file with only "web" fails. In these raw strings the
    // backslashes reach the JSON parser, which resolves the escapes.
    const Case cases[] = {
        {R"({"installed":{"client_id":"123.apps.example","client_secret":"s+e/c=r&t","project_id":"p",
             "redirect_uris":["http://localhost"]},"other":1})",
         GoogleOAuthConfiguration{"123.apps.example", QString("s+e/c=r&t")}},
        {R"({"installed":{"client_id":"123"}})", GoogleOAuthConfiguration{"123", std::nullopt}},
        {R"({"installed":{"client_id":"123","client_secret":null}})", GoogleOAuthConfiguration{"123", std::nullopt}},
        {R"({"installed":{"client_id":" 123\n"}})", GoogleOAuthConfiguration{" 123\n", std::nullopt}},
        {R"({"installed":{"client_id":"123","client_secret":5}})", std::nullopt},
        {R"({"installed":{"client_id":" \n\t\u2028"}})", std::nullopt},
        {R"({"installed":{"client_id":""}})", std::nullopt},
        {R"({"installed":{"client_secret":"s"}})", std::nullopt},
        {R"({"installed":{"client_id":7}})", std::nullopt},
        {R"({"installed":"123"})", std::nullopt},
        {R"({"web":{"client_id":"123","client_secret":"s"}})", std::nullopt},
        {R"([{"installed":{"client_id":"123"}}])", std::nullopt},
        {R"({"installed":{"client_id":"123")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // The cases share the same checks below, so a failure message needs the JSON to show which
        // one it belongs to.
        SCOPED_TRACE(c.json);
        if (c.expected) {
            EXPECT_EQ(GoogleOAuthConfiguration::decode(c.json), *c.expected);
            const QJsonObject object = QJsonDocument::fromJson(c.json).object();
            EXPECT_EQ(GoogleOAuthConfiguration::fromJson(object), *c.expected);
        } else {
            // Returning at all is the failure here. An exception of another type is not caught and
            // fails the test too.
            try {
                (void)GoogleOAuthConfiguration::decode(c.json);
                ADD_FAILURE() << "decoded";
            } catch (const AuthError &error) {
                EXPECT_EQ(error, AuthError::configuration);
            }
        }
    }
}

TEST(GoogleOAuthConfiguration, EncodesWhatItDecodes) {
    const GoogleOAuthConfiguration withSecret{"id", QString("secret")};
    const GoogleOAuthConfiguration withoutSecret{"id", std::nullopt};
    // A null secret would read back as absent as well, so the round trip below could not tell it
    // from a missing member. This comparison can.
    EXPECT_EQ(withoutSecret.toJson(), (QJsonObject{{"installed", QJsonObject{{"client_id", "id"}}}}))
        << "no client_secret member without a secret";
    for (const auto &configuration : {withSecret, withoutSecret})
        EXPECT_EQ(GoogleOAuthConfiguration::fromJson(configuration.toJson()), configuration);
}

TEST(AuthScopes, OpenIdThenChatAndMeetThenDirectory) {
    const QStringList base{"openid",
                           "email",
                           "profile",
                           "https://www.googleapis.com/auth/chat.spaces.readonly",
                           "https://www.googleapis.com/auth/chat.spaces.create",
                           "https://www.googleapis.com/auth/chat.messages",
                           "https://www.googleapis.com/auth/chat.memberships.readonly",
                           "https://www.googleapis.com/auth/chat.users.readstate",
                           "https://www.googleapis.com/auth/chat.users.spacesettings",
                           "https://www.googleapis.com/auth/meetings.space.created"};
    EXPECT_EQ(AuthScopes::scopes(false), base);
    // The flag only appends the directory scope. List equality includes the order, so a scope put
    // in the middle would fail.
    EXPECT_EQ(AuthScopes::scopes(true), base + QStringList{"https://www.googleapis.com/auth/directory.readonly"});
}

TEST(AuthError, FixedTextsAndEquality) {
    // The texts are compared in full, so changing the wording of an error means changing it here
    // too.
    const std::pair<AuthError::Case, const char *> cases[] = {
        {AuthError::configuration, "A valid downloaded Google Desktop OAuth client configuration is required."},
        {AuthError::noSession, "No authorized session. Sign in first."},
        {AuthError::authorization, "Google authorization failed or was denied. Check tenant API controls and consent."},
        {AuthError::credentialStore, "Unable to securely persist or remove the session in the keyring."},
        {AuthError::invalidArchive, "Stored session is invalid. Sign in again."},
        {AuthError::busy, "An authorization flow is already active."},
        {AuthError::canceled, "Authorization canceled."},
        {AuthError::network, "Google could not be reached to renew your session. Check your connection and try again."},
    };
    // A set needs equality and hash to agree. If two cases compared equal, it would end up with
    // fewer than eight entries.
    QSet<AuthError> seen;
    for (const auto &[value, text] : cases) {
        const AuthError error(value);
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
        // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(error.what(), text);
        EXPECT_EQ(error, AuthError(value));
        seen.insert(error);
    }
    EXPECT_EQ(seen.size(), 8);
    EXPECT_NE(AuthError(AuthError::busy), AuthError(AuthError::canceled));
}
