#include "Chat/KeychainError.h"
#include "Chat/KeychainItem.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/SecretServiceKeychain.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace orvane;
using Operation = InMemoryKeychain::Operation;
using Call = InMemoryKeychain::Call;

namespace {

constexpr std::int32_t kNotFound = KeychainStatus::itemNotFound;
constexpr std::int32_t kLocked = KeychainStatus::interactionNotAllowed;
constexpr std::int32_t kUnavailable = KeychainStatus::notAvailable;
constexpr std::int32_t kCanceled = KeychainStatus::userCanceled;

const QString kService = QStringLiteral("svc");
const QString kAlternate = QStringLiteral("svc.v2");
const QString kAccount = QStringLiteral("acct");

// Entry contents in the tables: nullopt is no entry, an empty array a blanked entry.
using Entry = std::optional<QByteArray>;
const Entry kNone = std::nullopt;
const Entry kBlank = QByteArray();
const QByteArray kPrimary = "primary value";
const QByteArray kSecond = "second-generation value";
const QByteArray kNew = "new value";

struct Fault {
    Operation operation;
    bool onSecondGeneration;
    std::int32_t status;
    int times = 1;
};

template <typename Action>
std::optional<std::int32_t> statusThrownBy(Action &&action) {
    try {
        action();
    } catch (const KeychainError &error) {
        return error.status;
    }
    return std::nullopt;
}

class KeychainItemTest : public ::testing::Test {
protected:
    void layOut(const Entry &primary, const Entry &secondGeneration, const std::vector<Fault> &faults) {
        if (primary)
            keychain->store(kService, kAccount, *primary);
        if (secondGeneration)
            keychain->store(kAlternate, kAccount, *secondGeneration);
        for (const Fault &fault : faults)
            keychain->failNext(fault.operation, fault.status, fault.onSecondGeneration ? kAlternate : kService,
                               fault.times);
    }

    void expectEntries(const Entry &primary, const Entry &secondGeneration) const {
        EXPECT_EQ(keychain->stored(kService, kAccount), primary) << "primary entry";
        EXPECT_EQ(keychain->stored(kAlternate, kAccount), secondGeneration) << "second-generation entry";
    }

    qsizetype callsOf(Operation operation) const {
        const QList<Call> calls = keychain->calls();
        return std::count_if(calls.begin(), calls.end(), [&](const Call &call) { return call.operation == operation; });
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    const KeychainItem item{kService, kAccount, keychain};
};

// ---- read ----

struct ReadCase {
    const char *name;
    Entry primary;
    Entry secondGeneration;
    std::vector<Fault> faults;
    std::optional<QByteArray> expected;
    std::optional<std::int32_t> thrown;
    qsizetype copies;
};

TEST_F(KeychainItemTest, ReadTable) {
    const std::vector<ReadCase> cases = {
        {"empty keychain", kNone, kNone, {}, std::nullopt, std::nullopt, 2},
        {"primary only", kPrimary, kNone, {}, kPrimary, std::nullopt, 2},
        {"second generation alone", kNone, kSecond, {}, kSecond, std::nullopt, 1},
        {"second generation hides the primary", kPrimary, kSecond, {}, kSecond, std::nullopt, 1},
        {"blank second generation hides the primary", kPrimary, kBlank, {}, std::nullopt, std::nullopt, 1},
        {"blank primary", kBlank, kNone, {}, std::nullopt, std::nullopt, 2},
        {"second generation unreadable", kPrimary, kNone, {{Operation::copy, true, kLocked}}, std::nullopt, kLocked, 1},
        {"primary unreadable", kPrimary, kNone, {{Operation::copy, false, kLocked}}, std::nullopt, kLocked, 2},
        {"primary unreadable under a second generation", kPrimary, kSecond, {{Operation::copy, false, kLocked}},
         kSecond, std::nullopt, 1},
        {"success without data", kPrimary, kNone, {{Operation::copy, true, KeychainStatus::success}}, std::nullopt,
         KeychainStatus::success, 1},
    };
    for (const ReadCase &test : cases) {
        SCOPED_TRACE(test.name);
        keychain = std::make_shared<InMemoryKeychain>();
        const KeychainItem subject(kService, kAccount, keychain);
        layOut(test.primary, test.secondGeneration, test.faults);
        std::optional<QByteArray> result;
        EXPECT_EQ(statusThrownBy([&] { result = subject.read(true); }), test.thrown);
        EXPECT_EQ(result, test.expected);
        EXPECT_EQ(callsOf(Operation::copy), test.copies);
        EXPECT_EQ(keychain->calls().size(), test.copies) << "a read only reads";
    }
}

TEST_F(KeychainItemTest, ReadPassesTheInteractionChoiceOn) {
    EXPECT_EQ(item.read(false), std::nullopt);
    EXPECT_EQ(keychain->calls(), (QList<Call>{{Operation::copy, kAlternate, kAccount, false, kNotFound},
                                              {Operation::copy, kService, kAccount, false, kNotFound}}));
}

// ---- write ----

struct ChangeCase {
    const char *name;
    Entry primary;
    Entry secondGeneration;
    std::vector<Fault> faults;
    Entry primaryAfter;
    Entry secondGenerationAfter;
    std::optional<std::int32_t> thrown;
};

TEST_F(KeychainItemTest, WriteOnAnEmptyKeychainMakesOnePrimaryEntry) {
    item.write(kNew);
    EXPECT_EQ(keychain->calls(), (QList<Call>{{Operation::update, kAlternate, kAccount, false, kNotFound},
                                              {Operation::update, kService, kAccount, false, kNotFound},
                                              {Operation::add, kService, kAccount, false, KeychainStatus::success}}));
    expectEntries(kNew, kNone);
    EXPECT_EQ(keychain->entryCount(), 1);
}

TEST_F(KeychainItemTest, WriteTable) {
    const std::vector<ChangeCase> cases = {
        {"primary updated", kPrimary, kNone, {}, kNew, kNone, std::nullopt},
        {"only the second generation changes", kPrimary, kSecond, {}, kPrimary, kNew, std::nullopt},
        {"blank second generation takes the value", kPrimary, kBlank, {}, kPrimary, kNew, std::nullopt},
        {"primary that cannot be updated is replaced", kPrimary, kNone, {{Operation::update, false, kLocked}}, kNew,
         kNone, std::nullopt},
        {"primary that can be neither updated nor removed", kPrimary, kNone,
         {{Operation::update, false, kLocked}, {Operation::remove, false, kLocked}}, kPrimary, kNew, std::nullopt},
        {"primary that cannot be added", kNone, kNone, {{Operation::add, false, kUnavailable}}, kNone, kNew,
         std::nullopt},
        {"primary removed but not added again", kPrimary, kNone,
         {{Operation::update, false, kLocked}, {Operation::add, false, kUnavailable}}, kNone, kNew, std::nullopt},
        {"second generation that cannot be updated is made anew", kPrimary, kSecond,
         {{Operation::update, true, kLocked}}, kPrimary, kNew, std::nullopt},
        {"nothing can be added: the status of the last add", kNone, kNone,
         {{Operation::add, false, kUnavailable}, {Operation::add, true, kCanceled}}, kNone, kNone, kCanceled},
        {"stuck second generation", kPrimary, kSecond,
         {{Operation::update, true, kLocked}, {Operation::remove, true, kLocked}}, kPrimary, kSecond,
         KeychainStatus::duplicateItem},
    };
    for (const ChangeCase &test : cases) {
        SCOPED_TRACE(test.name);
        keychain = std::make_shared<InMemoryKeychain>();
        const KeychainItem subject(kService, kAccount, keychain);
        layOut(test.primary, test.secondGeneration, test.faults);
        EXPECT_EQ(statusThrownBy([&] { subject.write(kNew); }), test.thrown);
        expectEntries(test.primaryAfter, test.secondGenerationAfter);
        if (!test.thrown) {
            EXPECT_EQ(subject.read(true), kNew);
        }
    }
}

// ---- addIfAbsent ----

struct AddCase {
    const char *name;
    Entry primary;
    Entry secondGeneration;
    std::vector<Fault> faults;
    QByteArray returned;
    Entry primaryAfter;
    Entry secondGenerationAfter;
    std::optional<std::int32_t> thrown;
};

TEST_F(KeychainItemTest, AddIfAbsentTable) {
    const std::vector<AddCase> cases = {
        {"empty keychain", kNone, kNone, {}, kNew, kNew, kNone, std::nullopt},
        {"stored primary wins", kPrimary, kNone, {}, kPrimary, kPrimary, kNone, std::nullopt},
        {"stored second generation wins", kPrimary, kSecond, {}, kSecond, kPrimary, kSecond, std::nullopt},
        // The second generation may hold the only copy: it must survive the new primary entry.
        {"second generation alone keeps its value", kNone, kSecond, {}, kSecond, kNone, kSecond, std::nullopt},
        {"blank primary is filled", kBlank, kNone, {}, kNew, kNew, kNone, std::nullopt},
        {"blank second generation hiding the primary is filled", kPrimary, kBlank, {}, kNew, kPrimary, kNew,
         std::nullopt},
        {"blank second generation alone is cleared", kNone, kBlank, {}, kNew, kNew, kNone, std::nullopt},
        {"blank second generation that cannot be removed is filled", kNone, kBlank,
         {{Operation::remove, true, kLocked}}, kNew, kNew, kNew, std::nullopt},
        // A stored value that cannot be read right now must not be overwritten.
        {"stored primary unreadable", kPrimary, kNone, {{Operation::copy, false, kLocked}}, {}, kPrimary, kNone,
         kLocked},
        {"second generation unreadable after a duplicate", kPrimary, kSecond, {{Operation::copy, true, kLocked}}, {},
         kPrimary, kSecond, kLocked},
        {"second generation unreadable after the add", kNone, kSecond, {{Operation::copy, true, kLocked}}, {}, kNone,
         kSecond, kLocked},
        {"second generation without data after the add", kNone, kSecond,
         {{Operation::copy, true, KeychainStatus::success}}, {}, kNone, kSecond, KeychainStatus::success},
        {"add fails", kNone, kNone, {{Operation::add, false, kUnavailable}}, {}, kNone, kNone, kUnavailable},
    };
    for (const AddCase &test : cases) {
        SCOPED_TRACE(test.name);
        keychain = std::make_shared<InMemoryKeychain>();
        const KeychainItem subject(kService, kAccount, keychain);
        layOut(test.primary, test.secondGeneration, test.faults);
        QByteArray returned;
        EXPECT_EQ(statusThrownBy([&] { returned = subject.addIfAbsent(kNew); }), test.thrown);
        EXPECT_EQ(returned, test.returned);
        expectEntries(test.primaryAfter, test.secondGenerationAfter);
        if (!test.thrown) {
            EXPECT_EQ(subject.read(true), test.returned) << "the value returned is the value in force";
        }
    }
}

TEST_F(KeychainItemTest, ConcurrentAddIfAbsentCallsAgreeOnOneValue) {
    constexpr int kThreads = 8;
    std::vector<QByteArray> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = item.addIfAbsent(QByteArray::number(i)); });
    for (std::thread &thread : threads)
        thread.join();
    const std::optional<QByteArray> inForce = item.read(true);
    ASSERT_TRUE(inForce);
    for (const QByteArray &result : results)
        EXPECT_EQ(result, *inForce);
}

// ---- remove ----

TEST_F(KeychainItemTest, RemoveTable) {
    const std::vector<ChangeCase> cases = {
        {"empty keychain", kNone, kNone, {}, kNone, kNone, std::nullopt},
        {"both entries", kPrimary, kSecond, {}, kNone, kNone, std::nullopt},
        {"primary that cannot be removed is blanked", kPrimary, kNone, {{Operation::remove, false, kLocked}}, kBlank,
         kNone, std::nullopt},
        {"second generation that cannot be removed is blanked", kPrimary, kSecond,
         {{Operation::remove, true, kLocked}}, kNone, kBlank, std::nullopt},
        {"stuck primary is hidden by a blank second generation", kPrimary, kNone,
         {{Operation::remove, false, kLocked, 2}, {Operation::update, false, kLocked}}, kPrimary, kBlank,
         std::nullopt},
        {"nothing works: the status of the blanking write", kPrimary, kNone,
         {{Operation::remove, false, kLocked, 2}, {Operation::update, false, kLocked},
          {Operation::add, true, kUnavailable}},
         kPrimary, kNone, kUnavailable},
    };
    for (const ChangeCase &test : cases) {
        SCOPED_TRACE(test.name);
        keychain = std::make_shared<InMemoryKeychain>();
        const KeychainItem subject(kService, kAccount, keychain);
        layOut(test.primary, test.secondGeneration, test.faults);
        EXPECT_EQ(statusThrownBy([&] { subject.remove(); }), test.thrown);
        expectEntries(test.primaryAfter, test.secondGenerationAfter);
        if (!test.thrown) {
            EXPECT_EQ(subject.read(true), std::nullopt) << "a removed value reads as none";
        }
    }
}

TEST_F(KeychainItemTest, RemoveOfNothingWritesNothing) {
    item.remove();
    EXPECT_EQ(keychain->calls(), (QList<Call>{{Operation::remove, kAlternate, kAccount, false, kNotFound},
                                              {Operation::remove, kService, kAccount, false, kNotFound}}));
}

// ---- on the real keyring ----

class KeychainItemOnSecretServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        static_cast<void>(backend.remove(service, "alice"));
        static_cast<void>(backend.remove(service + ".v2", "alice"));
    }

    // Parallel test processes share one keyring: every test has a service name of its own.
    const QString service = QStringLiteral("velquor-item-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretServiceKeychain backend;
};

TEST_F(KeychainItemOnSecretServiceTest, ValueLifeCycle) {
    const KeychainItem item(service, "alice");
    const QByteArray key("\x00\x01key\x00\xff", 7);
    EXPECT_EQ(item.read(false), std::nullopt);
    EXPECT_EQ(item.addIfAbsent(key), key);
    EXPECT_EQ(item.addIfAbsent("latecomer"), key) << "the first stored value wins";
    EXPECT_EQ(backend.copy(service, "alice", true), (KeychainCopyResult{KeychainStatus::success, key}));

    item.write("replaced");
    EXPECT_EQ(item.read(true), QByteArray("replaced"));
    EXPECT_EQ(backend.copy(service + ".v2", "alice", true).status, kNotFound) << "no second generation was needed";

    item.remove();
    EXPECT_EQ(item.read(true), std::nullopt);
    EXPECT_EQ(backend.copy(service, "alice", true).status, kNotFound);
    EXPECT_NO_THROW(item.remove());
}

TEST_F(KeychainItemOnSecretServiceTest, LeftoverEntriesOfEarlierFailures) {
    const KeychainItem item(service, "alice");
    ASSERT_EQ(backend.add(service, "alice", QByteArray()), KeychainStatus::success);
    EXPECT_EQ(item.read(true), std::nullopt) << "a blanked entry is no value";
    EXPECT_EQ(item.addIfAbsent("fresh"), QByteArray("fresh"));
    EXPECT_EQ(item.read(true), QByteArray("fresh"));
    item.remove();

    ASSERT_EQ(backend.add(service + ".v2", "alice", "only copy"), KeychainStatus::success);
    EXPECT_EQ(item.addIfAbsent("fresh"), QByteArray("only copy"));
    EXPECT_EQ(backend.copy(service + ".v2", "alice", true),
              (KeychainCopyResult{KeychainStatus::success, QByteArray("only copy")}));
    EXPECT_EQ(backend.copy(service, "alice", true).status, kNotFound);
}

} // namespace
