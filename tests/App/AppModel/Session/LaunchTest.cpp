/*
 * Checks what AppModel takes from its surroundings: the last account from the Secret Service, and
 * the relay configuration, the QA test space and the QA directory from files, switches and
 * variables. The Launch tests write files under `installed/` and `work/` in the test's folder and
 * build models with different bundle identifiers and arguments on top. The relay configuration is
 * read again on each call, while the test space and the QA directory stay fixed for one model, so
 * those tests make a new model to see another value.
 */
#include "../ModelTestSupport.h"

#include "Chat/KeychainItem.h"
#include "Platform/ConfigFile.h"
#include "Platform/Json.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/Uuid.h"
#include "support/Thrown.h"

#include <QDir>
#include <QLockFile>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class Launch : public ModelTest {
protected:
    // Creates missing parent folders before writing. A failed assertion here returns from this
    // helper only; the calling test goes on.
    void writeFile(const QString &relativePath, const QByteArray &content) {
        const QString path = folder.filePath(relativePath);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        folder.writeFile(relativePath, content);
    }

    std::unique_ptr<AppModel> modelWith(const QString &bundleIdentifier, const QStringList &arguments = {},
                                        const QHash<QString, QString> &variables = {}) {
        AppModelEnvironment environment = this->environment();
        environment.bundleIdentifier = bundleIdentifier;
        environment.launch = LaunchEnvironment(arguments, variables);
        return makeModel(environment);
    }
};

// The cached account record on the desktop's real Secret Service. The record is one per desktop
// session, and each test runs in a process of its own: the tests take turns through a lock file.
class CachedAccount : public ModelTest {
protected:
    void SetUp() override {
        // Waits until no other process holds the lock. If locking fails, the assertion leaves
        // SetUp() before `model` is made, so the record is not touched.
        ASSERT_TRUE(recordLock.lock());
        AppModelEnvironment environment = this->environment();
        environment.keychain = SecretServiceKeychain::shared();
        model = makeModel(environment);
        // Removes what an earlier run may have left, so each test begins without an account.
        model->storeCachedAccount(std::nullopt);
    }
    void TearDown() override {
        // Null when SetUp() never got the lock. The record may then be in use by another test and
        // must not be deleted.
        if (model)
            model->storeCachedAccount(std::nullopt);
    }

    // Declared before `model` and so destroyed after it: the lock is given up once the record is
    // cleared and the model that uses it is gone.
    QLockFile recordLock{QDir::temp().filePath(QStringLiteral("orvane-cached-account-test.lock"))};
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(CachedAccount, StoresReadsAndDeletesTheLastAccount) {
    EXPECT_FALSE(model->loadCachedAccount());
    // Deleting a record that is not there must do no harm; SetUp() relies on it too.
    model->storeCachedAccount(std::nullopt);

    ChatAccount stored = account();
    stored.photoURL = QUrl("https://lh3.example.com/a.png");
    model->storeCachedAccount(stored);
    EXPECT_EQ(model->loadCachedAccount(), stored);
    const std::optional<QByteArray> data = model->cachedAccountItem().read(true);
    ASSERT_TRUE(data);
    // The exact list of keys, so a field added to the stored record shows up here.
    EXPECT_EQ(JsonReader::parse(*data).object().keys(), (QStringList{"email", "id", "name", "photoURL"}));

    // This account has no photo. Storing replaces the whole record, and the key must be absent,
    // not left over from the account before.
    model->storeCachedAccount(account());
    EXPECT_FALSE(JsonReader::parse(*model->cachedAccountItem().read(true)).has("photoURL"));

    model->storeCachedAccount(std::nullopt);
    EXPECT_FALSE(model->loadCachedAccount());
}

TEST_F(CachedAccount, AnUnreadableRecordReadsAsNoAccountAndStays) {
    // Well-formed JSON with a number where the id should be text. Loading gives no account, but
    // must neither delete nor rewrite the record, so the bytes are compared afterwards.
    model->cachedAccountItem().write("{\"id\": 7}");
    EXPECT_FALSE(model->loadCachedAccount());
    EXPECT_EQ(model->cachedAccountItem().read(true), QByteArray("{\"id\": 7}"));
}

// Where the relay's signed requests and tokens go must not depend on the folder the app was
// started from: only the isolated QA build also looks in the working directory.
TEST_F(Launch, TheRelayConfigurationComesFromTheInstalledFolder) {
    writeFile("work/Config/Relay.json", R"({"url": "https://evil.example", "topic": "t"})");
    auto normal = modelWith("com.tamsel.orvane");
    auto qa = modelWith("com.tamsel.orvane.qa");

    EXPECT_EQ(normal->relayConfigurationPaths(), (QStringList{folder.filePath("installed/Config/Relay.json")}));
    // The file in `work/` exists and is valid, yet the normal build reports a read error instead
    // of falling back to it.
    EXPECT_TRUE(thrownBy<ConfigFile::ReadError>([&] { (void)normal->loadRelayConfiguration(); }));
    EXPECT_EQ(qa->loadRelayConfiguration().value("url"), "https://evil.example");

    // With both files in place the installed one wins for the QA build as well; the working
    // directory counts only while nothing is installed.
    writeFile("installed/Config/Relay.json", R"({"url": "https://relay.example", "topic": "projects/p/topics/t"})");
    const QHash<QString, QString> expected{{"url", "https://relay.example"}, {"topic", "projects/p/topics/t"}};
    EXPECT_EQ(normal->loadRelayConfiguration(), expected);
    EXPECT_EQ(qa->loadRelayConfiguration(), expected);
}

TEST_F(Launch, ARelayConfigurationWithANonTextValueFailsAsAWhole) {
    auto model = makeModel();
    // One wrong value spoils the file: the first case has a good url next to a numeric port, and
    // the url must not come back alone. These are JsonErrors, unlike the ReadError for a file that
    // is missing.
    for (const QByteArray &content : {QByteArray(R"({"url": "https://relay.example", "port": 443})"),
                                      QByteArray(R"({"url": {"host": "relay.example"}})"), QByteArray("[]"),
                                      QByteArray("not json")}) {
        SCOPED_TRACE(content.toStdString());
        writeFile("installed/Config/Relay.json", content);
        EXPECT_TRUE(thrownBy<JsonError>([&] { (void)model->loadRelayConfiguration(); }));
    }
    // An empty object is valid and gives an empty configuration, not an error.
    writeFile("installed/Config/Relay.json", "{}");
    EXPECT_TRUE(model->loadRelayConfiguration().isEmpty());
}

TEST_F(Launch, TheQATestSpaceIsReadOnceAndOnlyWithItsSwitch) {
    // The extra number is ignored here, while a relay configuration with a value that is not text
    // is refused.
    writeFile("work/Config/TestSpace.json", R"({"spaceID": "spaces/QA", "other": 1})");
    EXPECT_FALSE(modelWith("com.tamsel.orvane")->qaSpaceID());

    // The switch works under the normal bundle identifier too; it does not need the QA build.
    auto model = modelWith("com.tamsel.orvane", {"--qa-space"});
    EXPECT_EQ(model->qaSpaceID(), "spaces/QA");
    writeFile("work/Config/TestSpace.json", R"({"spaceID": "spaces/changed"})");
    EXPECT_EQ(model->qaSpaceID(), "spaces/QA");

    // An empty id is passed on as an empty string and stays distinct from no id. A wrong type, a
    // wrong root or broken JSON gives no id and no exception.
    const QList<std::pair<QByteArray, std::optional<QString>>> files{{R"({"spaceID": 42})", std::nullopt},
                                                                     {R"({"spaceID": ""})", QString("")},
                                                                     {R"(["spaces/QA"])", std::nullopt},
                                                                     {"{", std::nullopt}};
    for (const auto &[content, spaceID] : files) {
        SCOPED_TRACE(content.toStdString());
        writeFile("work/Config/TestSpace.json", content);
        // A new model for each file, because a model keeps the first answer it read.
        EXPECT_EQ(modelWith("com.tamsel.orvane", {"--qa-space"})->qaSpaceID(), spaceID);
    }
}

TEST_F(Launch, TheQADirectoryComesFromTheEnvironmentOrIsOneNewFolderPerRun) {
    auto configured = modelWith("com.tamsel.orvane.qa", {}, {{"ORVANE_QA_DIRECTORY", "/srv/qa-cache"}});
    EXPECT_EQ(configured->qaDirectory(), "/srv/qa-cache");

    auto model = makeModel();
    const QString directory = model->qaDirectory();
    EXPECT_TRUE(directory.startsWith(folder.filePath("tmp/OrvaneQA-")));
    // section() from 1 returns everything after the "OrvaneQA-" prefix, which must be a UUID, in
    // upper case as the next line checks.
    EXPECT_TRUE(isUuid(directory.section("OrvaneQA-", 1)));
    EXPECT_EQ(directory.section("OrvaneQA-", 1), directory.section("OrvaneQA-", 1).toUpper());
    EXPECT_EQ(model->qaDirectory(), directory);
    // Asking for the directory only settles its name; nothing is created on disk. The name belongs
    // to one model, and a second model gets another.
    EXPECT_FALSE(QFileInfo::exists(directory));
    EXPECT_NE(makeModel()->qaDirectory(), directory);
}
