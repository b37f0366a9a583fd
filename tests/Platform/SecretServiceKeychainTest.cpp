/*
 * Holds two keychain backends, one on the Secret Service and one in memory, to a single contract,
 * then checks what only a real keyring can show: labels, collections, foreign entries, locking and
 * an absent bus. The contract tests run once per backend through a parameterised fixture. The
 * keyring tests act through the backend and inspect the outcome with libsecret directly, or
 * prepare a locked collection that way. They need a running Secret Service, and the locking test
 * needs gnome-keyring. Entries are kept apart by random service names and removed in teardown or
 * by deleting their collection.
 */
#include "Platform/InMemoryKeychain.h"
#include "Platform/SecretServiceKeychain.h"

#pragma push_macro("signals")
#undef signals
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

using namespace orvane;

namespace {

constexpr std::int32_t kSuccess = KeychainStatus::success;
constexpr std::int32_t kDuplicate = KeychainStatus::duplicateItem;
constexpr std::int32_t kNotFound = KeychainStatus::itemNotFound;

// Every test gets service names of its own: tests run in parallel processes against one keyring.
QString uniqueService() {
    return QStringLiteral("velquor-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Includes zero and the bytes from 0x80 up, which would be lost or altered if a backend treated a
// secret as a C string or as text.
QByteArray allByteValues() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(static_cast<char>(value));
    return bytes;
}

KeychainCopyResult found(const QByteArray &data) {
    return {kSuccess, data};
}

// Holds no data at all, which is different from found() with an empty array; the tests rely on
// that to tell a missing entry from a blank one.
const KeychainCopyResult kAbsent{kNotFound, std::nullopt};

// The schema our entries carry, as other programs see them in the keyring.
const SecretSchema kOurSchema = {
    "com.tamsel.orvane.GenericPassword",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Has the same attribute names as ours, so only the schema name separates an entry of this kind
// from one of our own.
const SecretSchema kForeignSchema = {
    "org.example.OtherApplication",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A direct line to the Secret Service for looking at the keyring behind the backend's back.
class DirectSecretService {
public:
    DirectSecretService() {
        GError *error = nullptr;
        // Opening the session here allows secrets to be transferred by later calls. On failure the
        // pointer stays null and the test is marked as failed, but the constructor still returns
        // normally.
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            ADD_FAILURE() << "no Secret Service: " << error->message;
            g_error_free(error);
        }
    }
    ~DirectSecretService() {
        if (m_service)
            g_object_unref(m_service);
    }
    DirectSecretService(const DirectSecretService &) = delete;
    DirectSecretService &operator=(const DirectSecretService &) = delete;

    // The pointer is borrowed: this object keeps the reference and drops it on destruction.
    SecretService *get() const { return m_service; }

    // Items of `schema` with these attributes, in any collection.
    std::vector<SecretItem *> search(const SecretSchema &schema, const QString &service, const QString &account) {
        // The final nullptr ends the list of names and values; without it the variadic call would
        // read past its arguments.
        GHashTable *attributes = secret_attributes_build(&schema, "service", service.toUtf8().constData(), "account",
                                                         account.toUtf8().constData(), nullptr);
        GError *error = nullptr;
        // SEARCH_ALL asks for each match instead of just the first, so duplicates show up in the
        // count, and LOAD_SECRETS fetches the values that secretOf reads later. Unlocking is not
        // requested, so a search raises no prompt.
        GList *items = secret_service_search_sync(
            m_service, &schema, attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
        g_hash_table_unref(attributes);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error)
            g_error_free(error);
        std::vector<SecretItem *> result;
        for (GList *link = items; link; link = link->next)
            result.push_back(SECRET_ITEM(link->data));
        // The list with its references is kept in the object, so the raw pointers returned here
        // stay valid as long as this DirectSecretService lives, and not beyond it.
        m_items.push_back(std::unique_ptr<GList, void (*)(GList *)>(items, [](GList *list) {
            g_list_free_full(list, g_object_unref);
        }));
        return result;
    }

    static QByteArray secretOf(SecretItem *item) {
        SecretValue *value = secret_item_get_secret(item);
        // An item whose secret was not loaded gives an empty array, the same as a secret of zero
        // bytes.
        if (!value)
            return {};
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        // Copies the bytes by explicit length, so zero bytes survive and the value can be released
        // before returning.
        QByteArray data(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return data;
    }

private:
    SecretService *m_service = nullptr;
    std::vector<std::unique_ptr<GList, void (*)(GList *)>> m_items;
};

// A keyring collection of the test's own, made and unlocked with a password through
// gnome-keyring's scripting interface so that no prompt is needed; deleted afterwards.
class PrivateCollection {
public:
    explicit PrivateCollection(SecretService *service) : m_service(service) {
        GVariantBuilder properties;
        // The signature a{sv} is a dictionary from property names to values of any type, the usual
        // D-Bus form for properties.
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(uniqueService().toUtf8().constData()));
        GError *error = nullptr;
        // The @ in the format takes the encoded password as a ready-made variant, and the call
        // uses up the builder. A timeout of -1 selects the D-Bus default.
        GVariant *reply = g_dbus_proxy_call_sync(
            G_DBUS_PROXY(m_service), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.CreateWithMasterPassword",
            g_variant_new("(a{sv}@(oayays))", &properties, password()), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << "cannot create a collection: " << error->message;
            g_error_free(error);
            // Leaves m_collection null, which the destructor takes as nothing to delete.
            return;
        }
        const gchar *path = nullptr;
        // With &o the path points into the reply instead of being copied, so the reply may be
        // released only after the collection has been opened.
        g_variant_get(reply, "(&o)", &path);
        m_collection = secret_collection_new_for_dbus_path_sync(m_service, path, SECRET_COLLECTION_NONE, nullptr, &error);
        g_variant_unref(reply);
        EXPECT_NE(m_collection, nullptr);
        if (error)
            g_error_free(error);
    }
    ~PrivateCollection() {
        if (!m_collection)
            return;
        // A test may end with the collection locked, so it is unlocked again before the deletion;
        // doing so twice is harmless.
        unlock();
        secret_collection_delete_sync(m_collection, nullptr, nullptr);
        g_object_unref(m_collection);
    }
    PrivateCollection(const PrivateCollection &) = delete;
    PrivateCollection &operator=(const PrivateCollection &) = delete;

    // Writes under our schema without going through the backend, which lets a test put an entry
    // into this collection rather than the default one. The backend must then find it by its
    // attributes.
    void addItem(const QString &service, const QString &account, const QByteArray &data) {
        GHashTable *attributes = secret_attributes_build(&kOurSchema, "service", service.toUtf8().constData(),
                                                         "account", account.toUtf8().constData(), nullptr);
        SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        GError *error = nullptr;
        SecretItem *item = secret_item_create_sync(m_collection, &kOurSchema, attributes, "locked test item", value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        EXPECT_NE(item, nullptr) << (error ? error->message : "");
        if (item)
            g_object_unref(item);
        if (error)
            g_error_free(error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
    }

    void lock() {
        // A one-element list on the stack is enough, since the call only reads it; the value
        // returned is the number of objects that were locked, hence the 1.
        GList objects = {m_collection, nullptr, nullptr};
        EXPECT_EQ(secret_service_lock_sync(m_service, &objects, nullptr, nullptr, nullptr), 1);
    }

    // Sends the collection's object path together with the password, so the keyring opens it
    // without asking a user.
    void unlock() {
        GError *error = nullptr;
        GVariant *reply = g_dbus_proxy_call_sync(
            G_DBUS_PROXY(m_service), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(m_collection)), password()),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        EXPECT_NE(reply, nullptr) << (error ? error->message : "");
        if (reply)
            g_variant_unref(reply);
        if (error)
            g_error_free(error);
    }

private:
    // Creating and unlocking both come through here, so they use the same password. It is encoded
    // for the session of m_service and therefore has to be sent over that same service connection.
    GVariant *password() {
        SecretValue *value = secret_value_new("collection password", -1, "text/plain");
        GVariant *encoded = secret_service_encode_dbus_secret(m_service, value);
        secret_value_unref(value);
        return encoded;
    }

    // Borrowed from the caller, so the service must outlive this collection.
    SecretService *m_service;
    SecretCollection *m_collection = nullptr;
};

// ---- The contract both backends keep, so that fakes behave like the real keyring. ----

struct BackendKind {
    const char *name;
    // A factory rather than an instance, so each test starts with a backend object of its own.
    std::function<std::shared_ptr<KeychainBackend>()> make;

    // GoogleTest finds this by argument-dependent lookup and prints the name for a parameter;
    // otherwise it would dump the raw bytes of the struct.
    friend void PrintTo(const BackendKind &kind, std::ostream *out) { *out << kind.name; }
};

class KeychainBackendContract : public ::testing::TestWithParam<BackendKind> {
protected:
    void SetUp() override { backend = GetParam().make(); }
    // Removes the four combinations of service and account that the contract tests use. Most do
    // not exist after a given test, so the statuses are dropped. A test that uses another name
    // must add it here, or its entry stays in the real keyring.
    void TearDown() override {
        for (const QString &name : {service, service + ".v2"})
            for (const QString &account : {QStringLiteral("alice"), QStringLiteral("bob")})
                static_cast<void>(backend->remove(name, account));
    }

    std::shared_ptr<KeychainBackend> backend;
    // Initialised for each fixture object, and GoogleTest builds a new one per test, so no two
    // tests meet on a name.
    const QString service = uniqueService();
};

TEST_P(KeychainBackendContract, AddDuplicateReadUpdateRemove) {
    EXPECT_EQ(backend->copy(service, "alice", true), kAbsent);
    EXPECT_EQ(backend->update(service, "alice", "x"), kNotFound) << "update never creates";
    EXPECT_EQ(backend->remove(service, "alice"), kNotFound);

    EXPECT_EQ(backend->add(service, "alice", "first"), kSuccess);
    EXPECT_EQ(backend->add(service, "alice", "second"), kDuplicate);
    EXPECT_EQ(backend->copy(service, "alice", true), found("first")) << "a duplicate add changes nothing";
    // The last argument says whether a prompt is allowed; for an entry that is not locked it must
    // make no difference.
    EXPECT_EQ(backend->copy(service, "alice", false), found("first"));

    EXPECT_EQ(backend->update(service, "alice", "third"), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), found("third"));

    EXPECT_EQ(backend->remove(service, "alice"), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), kAbsent);
    EXPECT_EQ(backend->remove(service, "alice"), kNotFound);
    EXPECT_EQ(backend->add(service, "alice", "again"), kSuccess) << "a removed entry can be made anew";
    EXPECT_EQ(backend->copy(service, "alice", true), found("again"));
}

TEST_P(KeychainBackendContract, BytesTravelUnchanged) {
    // The length 7 is given because the text contains zero bytes: two, then the four letters of
    // the word, then one more. With the 256 bytes before it the value is 263 bytes long, and a
    // constructor without a length would stop at the first zero.
    const QByteArray binary = allByteValues() + QByteArray("\0\0tail\0", 7);
    EXPECT_EQ(backend->add(service, "alice", binary), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), found(binary));

    // Zero bytes are a stored value, not a missing one: a blanked entry must read back as such.
    EXPECT_EQ(backend->update(service, "alice", QByteArray()), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), found(QByteArray()));
    EXPECT_EQ(backend->add(service, "bob", QByteArray()), kSuccess);
    EXPECT_EQ(backend->copy(service, "bob", true), found(QByteArray()));
}

TEST_P(KeychainBackendContract, ServicesAndAccountsAreApart) {
    // The second name begins with the first, so a backend that matched services by prefix would
    // mix up the entries.
    const QString alternate = service + ".v2";
    EXPECT_EQ(backend->add(service, "alice", "primary alice"), kSuccess);
    EXPECT_EQ(backend->add(service, "bob", "primary bob"), kSuccess);
    EXPECT_EQ(backend->add(alternate, "alice", "second alice"), kSuccess);

    EXPECT_EQ(backend->copy(service, "alice", true), found("primary alice"));
    EXPECT_EQ(backend->copy(service, "bob", true), found("primary bob"));
    EXPECT_EQ(backend->copy(alternate, "alice", true), found("second alice"));
    // Account and service both exist, but not together; a backend that looked at only one of them
    // would find something here.
    EXPECT_EQ(backend->copy(alternate, "bob", true), kAbsent);

    // Changing one entry and removing another must leave the rest as they were, which the reads
    // below confirm for each of the three.
    EXPECT_EQ(backend->update(service, "bob", "changed bob"), kSuccess);
    EXPECT_EQ(backend->remove(service, "alice"), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), kAbsent);
    EXPECT_EQ(backend->copy(service, "bob", true), found("changed bob"));
    EXPECT_EQ(backend->copy(alternate, "alice", true), found("second alice"));
}

// Adding means looking for an entry and then creating it; if two threads could both look before
// either created, both would report success.
TEST_P(KeychainBackendContract, ConcurrentAddsLeaveOneEntry) {
    constexpr int kThreads = 6;
    std::atomic<int> successes = 0;
    std::atomic<int> duplicates = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Anything but success lands in the second counter, so the two always add up to the
            // number of threads: here 1 and 5.
            const std::int32_t status = backend->add(service, "alice", QByteArray::number(i));
            (status == kSuccess ? successes : duplicates)++;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(duplicates, kThreads - 1);
    // A single removal followed by a failed read shows that the store held one entry, which the
    // statuses alone do not prove.
    EXPECT_EQ(backend->remove(service, "alice"), kSuccess);
    EXPECT_EQ(backend->copy(service, "alice", true), kAbsent) << "a second entry was left behind";
}

// Runs each contract test against both backends. The last argument builds the test-name suffix
// from the kind's name, which must therefore be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainBackendContract,
    ::testing::Values(BackendKind{"SecretService", [] { return std::make_shared<SecretServiceKeychain>(); }},
                      BackendKind{"InMemory", [] { return std::make_shared<InMemoryKeychain>(); }}),
    [](const ::testing::TestParamInfo<BackendKind> &info) { return std::string(info.param.name); });

// ---- What only the real keyring shows. ----

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void TearDown() override {
        static_cast<void>(keychain.remove(service, "alice"));
        // The backend works under our schema only, so the foreign entry has to be cleared through
        // libsecret directly.
        secret_password_clear_sync(&kForeignSchema, nullptr, nullptr, "service", service.toUtf8().constData(),
                                   "account", "alice", nullptr);
    }

    SecretServiceKeychain keychain;
    const QString service = uniqueService();
};

TEST_F(SecretServiceKeychainTest, EntryIsLabelledInTheDefaultCollection) {
    ASSERT_EQ(keychain.add(service, "alice", "secret"), kSuccess);

    DirectSecretService direct;
    const std::vector<SecretItem *> items = direct.search(kOurSchema, service, "alice");
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(items.size(), 1u);
    // The getter returns a copy that the caller has to free.
    gchar *label = secret_item_get_label(items[0]);
    EXPECT_EQ(QString::fromUtf8(label), service + " (alice)");
    g_free(label);
    EXPECT_EQ(DirectSecretService::secretOf(items[0]), QByteArray("secret"));

    SecretCollection *defaultCollection =
        secret_collection_for_alias_sync(direct.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(defaultCollection, nullptr);
    const QString collectionPath = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(defaultCollection)));
    // An item's object path lies below that of its collection. The slash keeps a longer sibling
    // name from matching: a path under /login2/ does not start with /login/.
    EXPECT_TRUE(QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(items[0]))).startsWith(collectionPath + "/"));
    g_object_unref(defaultCollection);
}

TEST_F(SecretServiceKeychainTest, EntriesOfOtherProgramsAreNeitherMatchedNorChanged) {
    SecretValue *theirValue = secret_value_new("theirs", -1, "text/plain");
    // Stored under the same service and account as our entry will be, so a lookup by attributes
    // alone would hit it.
    ASSERT_TRUE(secret_password_store_binary_sync(&kForeignSchema, SECRET_COLLECTION_DEFAULT, "another program's entry",
                                                  theirValue, nullptr, nullptr, "service",
                                                  service.toUtf8().constData(), "account", "alice", nullptr));
    secret_value_unref(theirValue);

    EXPECT_EQ(keychain.copy(service, "alice", true), kAbsent);
    EXPECT_EQ(keychain.update(service, "alice", "ours"), kNotFound);
    EXPECT_EQ(keychain.remove(service, "alice"), kNotFound);
    // Must be a plain success: a duplicate status would mean the foreign entry had been taken for
    // ours.
    EXPECT_EQ(keychain.add(service, "alice", "ours"), kSuccess);
    EXPECT_EQ(keychain.copy(service, "alice", true), found("ours"));
    EXPECT_EQ(keychain.remove(service, "alice"), kSuccess);

    DirectSecretService direct;
    const std::vector<SecretItem *> theirs = direct.search(kForeignSchema, service, "alice");
    // The foreign entry has to survive the whole cycle of add, copy and remove, with its value
    // intact.
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(DirectSecretService::secretOf(theirs[0]), QByteArray("theirs"));
}

// gnome-keyring reloads a locked collection from its file when another program writes to the
// keyring, and for that moment its items vanish from searches. An attempt that met such a reload
// shows nothing about us, so it is made again with a fresh collection.
TEST_F(SecretServiceKeychainTest, LockedEntryFailsAtOnceWhenNoPromptIsAllowed) {
    // Gathers the results without asserting, so that an attempt can be thrown away and repeated.
    // The add status starts as success, which differs from the expected duplicate, so a fresh
    // object does not equal the expected one and the loop runs at least once.
    struct Observed {
        KeychainCopyResult whileLocked;
        std::int32_t addWhileLocked = kSuccess;
        KeychainCopyResult afterUnlocking;
        bool operator==(const Observed &) const = default;
    };
    // While locked, reading fails without data and adding still reports a duplicate; once
    // unlocked, the original value is there, untouched by the refused add.
    const Observed expected{{KeychainStatus::interactionNotAllowed, {}}, kDuplicate, found("locked away")};
    Observed observed;
    DirectSecretService direct;
    // Stops at the first attempt that matches in full, or after five.
    for (int attempt = 0; attempt < 5 && !(observed == expected); ++attempt) {
        const QString lockedService = uniqueService();
        // Lives for one pass of the loop, so its destructor deletes the collection before the next
        // attempt makes another.
        PrivateCollection collection(direct.get());
        collection.addItem(lockedService, "alice", "locked away");
        collection.lock();
        // Prompts are refused here, so the call has to return with a status instead of waiting for
        // a user to unlock the collection.
        observed.whileLocked = keychain.copy(lockedService, "alice", false);
        observed.addWhileLocked = keychain.add(lockedService, "alice", "other");
        collection.unlock();
        observed.afterUnlocking = keychain.copy(lockedService, "alice", false);
        // Done while the collection is open again, before the collection itself is deleted.
        static_cast<void>(keychain.remove(lockedService, "alice"));
    }

    // Compared field by field after the loop, so a lasting mismatch names the step that went wrong
    // in the last attempt.
    EXPECT_EQ(observed.whileLocked, expected.whileLocked);
    EXPECT_EQ(observed.addWhileLocked, expected.addWhileLocked) << "a locked entry still exists";
    EXPECT_EQ(observed.afterUnlocking, expected.afterUnlocking);
}

// The child prints one line with the statuses of all four operations, and the parent matches it
// against the child's stderr. The calls are arguments of a single fprintf and may run in any
// order, which does not matter because each is expected to fail in the same way.
TEST(SecretServiceKeychainUnreachable, EveryOperationFailsAsUnavailable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process, so that the bus address is read before anything connected.
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velquor-no-bus");
            SecretServiceKeychain keychain;
            const KeychainCopyResult copied = keychain.copy("velquor-unreachable", "alice", true);
            std::fprintf(stderr, "copy %d %s add %d update %d remove %d\n", copied.status,
                         copied.data ? "data" : "none", keychain.add("velquor-unreachable", "alice", "x"),
                         keychain.update("velquor-unreachable", "alice", "x"),
                         keychain.remove("velquor-unreachable", "alice"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "copy -25291 none add -25291 update -25291 remove -25291");
}

} // namespace
