/*
 * Checks where the session archive is kept and which hosts the sign-in uses. The fixture shares an
 * in-memory keychain with the store, so a test can plant entries, look at them and make single
 * operations fail; another test takes the same round trip through SecretServiceKeychain. The
 * endpoint test passes host names directly, then reads them from a settings file, with Google's
 * endpoints as the fallback in both.
 */
#include "Auth/AuthError.h"
#include "Auth/KeychainCredentialStore.h"
#include "Auth/OAuthEndpoints.h"
#include "Platform/BundleIdentity.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/UserDefaults.h"
#include "Platform/Uuid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QString kService = "com.tamsel.orvane.oauth";
const QString kAccount = "prendal-session";

class KeychainCredentialStoreTest : public ::testing::Test {
protected:
    // Must stay above the store, whose initializer copies this pointer: members are initialized in
    // the order they are declared.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    KeychainCredentialStore store{KeychainItem(kService, kAccount, keychain)};
};

} // namespace

TEST_F(KeychainCredentialStoreTest, SavesLoadsAndRemovesTheArchive) {
    EXPECT_EQ(store.load(), std::nullopt);
    // Removing when nothing is stored must pass quietly, as an exception here would fail the test.
    store.remove();
    store.save("archive-1");
    EXPECT_EQ(keychain->stored(kService, kAccount), "archive-1");
    EXPECT_EQ(store.load(), "archive-1");
    store.save("archive-2");
    EXPECT_EQ(store.load(), "archive-2");
    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    // The second save replaced the first, and the removal left nothing behind under any service
    // name.
    EXPECT_EQ(keychain->entryCount(), 0);
}

TEST_F(KeychainCredentialStoreTest, TheSecondGenerationEntryWins) {
    keychain->store(kService, kAccount, "older");
    keychain->store(kService + ".v2", kAccount, "newer");
    EXPECT_EQ(store.load(), "newer");
    // The empty newer entry still hides "older". Falling through to it would bring back a session
    // that has been replaced or removed.
    keychain->store(kService + ".v2", kAccount, "");
    EXPECT_EQ(store.load(), std::nullopt) << "an entry with empty data holds nothing";
}

TEST_F(KeychainCredentialStoreTest, EveryKeychainFailureIsACredentialStoreError) {
    using Operation = InMemoryKeychain::Operation;
    const auto expectStoreError = [](const std::function<void()> &operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const AuthError &error) {
            EXPECT_EQ(error, AuthError::credentialStore);
        }
    };
    keychain->failNext(Operation::copy, KeychainStatus::interactionNotAllowed);
    expectStoreError([this] { (void)store.load(); });
    // A save that can neither update, add nor fall back to the second entry.
    keychain->failNext(Operation::add, KeychainStatus::notAvailable, {}, 2);
    expectStoreError([this] { store.save("x"); });
    // Something has to be stored for the removal to matter. Removing, updating and adding are all
    // made to fail, so the store can neither delete the entry nor overwrite it, and has to report
    // that.
    keychain->store(kService, kAccount, "kept");
    keychain->failNext(Operation::remove, KeychainStatus::internalComponent, {}, 2);
    keychain->failNext(Operation::update, KeychainStatus::internalComponent, {}, 2);
    keychain->failNext(Operation::add, KeychainStatus::internalComponent, {}, 2);
    expectStoreError([this] { store.remove(); });
}

TEST(KeychainCredentialStore, UsesTheSessionItemOfTheApp) {
    // A store made without an item picks these names itself. Changing either one would leave
    // sessions saved under the old name unfound.
    const KeychainCredentialStore store;
    EXPECT_EQ(store.item.service, kService);
    EXPECT_EQ(store.item.account, kAccount);
}

TEST(KeychainCredentialStore, RoundTripThroughTheSecretService) {
    // A service name of its own, so the test never meets the app's real session.
    const KeychainItem item("com.tamsel.orvane.tests.oauth." + newUuidString(), kAccount, SecretServiceKeychain::shared());
    KeychainCredentialStore store(item);
    EXPECT_EQ(store.load(), std::nullopt);
    // The zero byte and 0xff show that the archive is kept as bytes: handling it as text could cut
    // it at the zero or replace the 0xff, which is not valid UTF-8. The zero is added separately
    // because a plain literal would end there.
    const QByteArray archive = QByteArray("{\"refreshToken\":\"1//r+/=\"}") + QByteArray(1, '\0') + "\xff";
    store.save(archive);
    // A second store on the same item has to get the archive from the keyring and not from
    // anything the first one holds.
    EXPECT_EQ(KeychainCredentialStore(item).load(), archive);
    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(OAuthEndpoints, GoogleHostsUnlessTheQABuildsSettingsNameOthers) {
    const OAuthEndpoints google = OAuthEndpoints::google();
    EXPECT_EQ(google.authorizationEndpoint, QUrl("https://accounts.google.com/o/oauth2/v2/auth"));
    EXPECT_EQ(google.tokenEndpoint, QUrl("https://oauth2.googleapis.com/token"));
    EXPECT_EQ(google.revocationEndpoint, QUrl("https://oauth2.googleapis.com/revoke"));

    // The three hosts go to authorization, token and revocation in that order, while the paths
    // stay Google's. Capitals in a host come out in lower case.
    const OAuthEndpoints injected = OAuthEndpoints::forHosts("login.example.test", "Token.Example.test", "x.test");
    EXPECT_EQ(injected.authorizationEndpoint, QUrl("https://login.example.test/o/oauth2/v2/auth"));
    EXPECT_EQ(injected.tokenEndpoint, QUrl("https://token.example.test/token"));
    EXPECT_EQ(injected.revocationEndpoint, QUrl("https://x.test/revoke"));
    // Only a bare host name is taken. A port, user name, path, scheme, query, bracketed address,
    // leading dot or empty text falls back to the Google host.
    for (const QString &host : QStringList{"evil.test:8443", "user@evil.test", "evil.test/path", "http://evil.test", "", "[::1]",
                                "evil.test?x", ".evil.test"})
        EXPECT_EQ(OAuthEndpoints::forHosts(host, host, host), google) << host.toStdString();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults settings(folder.filePath("settings.json"));
    EXPECT_EQ(OAuthEndpoints::fromSettings(settings, true), google);
    settings.setString("OAuthAuthorizationHost", "login.example.test");
    settings.setString("OAuthTokenHost", "Token.Example.test");
    // Each host is read by itself: the number under this key sends only the revocation endpoint
    // back to Google, while the other two keep their settings.
    settings.setInteger("OAuthRevocationHost", 5);
    const OAuthEndpoints chosen = OAuthEndpoints::fromSettings(settings, true);
    EXPECT_EQ(chosen.authorizationEndpoint, injected.authorizationEndpoint);
    EXPECT_EQ(chosen.tokenEndpoint, injected.tokenEndpoint);
    EXPECT_EQ(chosen.revocationEndpoint, google.revocationEndpoint) << "a value of another type is no setting";
    // Whoever can write a user's settings file must not be able to send their tokens elsewhere.
    EXPECT_EQ(OAuthEndpoints::fromSettings(settings, false), google);
    // Without the second argument the kind of build decides, so the expected value follows it and
    // the test holds in both.
    EXPECT_EQ(OAuthEndpoints::fromSettings(settings), bundle::isQABuild() ? chosen : google);
}
