/*
 * Checks how the in-memory keychain plays back scripted results and logs its calls. A test seeds
 * an entry, queues results with failNext, and then makes ordinary calls: one that matches a queued
 * result returns it without touching the entries, and the others act on the stored data.
 */
#include "Platform/InMemoryKeychain.h"

#include <gtest/gtest.h>

using namespace orvane;
using Operation = InMemoryKeychain::Operation;
using Call = InMemoryKeychain::Call;

TEST(InMemoryKeychain, ScriptedFailuresHitOnlyTheirCallsAndChangeNothing) {
    InMemoryKeychain keychain;
    keychain.store("svc", "acct", "kept");
    keychain.failNext(Operation::update, -25308, "svc.v2");
    // An empty service matches any service, and the last argument makes the failure strike twice.
    // The removes for "svc" and "other" below use it up, so the third remove really deletes.
    keychain.failNext(Operation::remove, -25291, {}, 2);
    keychain.failNext(Operation::add, -1);
    keychain.failNext(Operation::add, -2);

    EXPECT_EQ(keychain.update("svc", "acct", "changed"), KeychainStatus::success) << "another service";
    EXPECT_EQ(keychain.update("svc.v2", "acct", "x"), -25308);
    EXPECT_EQ(keychain.update("svc.v2", "acct", "x"), KeychainStatus::itemNotFound) << "used up";
    EXPECT_EQ(keychain.remove("svc", "acct"), -25291);
    EXPECT_EQ(keychain.remove("other", "acct"), -25291);
    EXPECT_EQ(keychain.stored("svc", "acct"), QByteArray("changed")) << "a failed remove leaves the entry";
    EXPECT_EQ(keychain.remove("svc", "acct"), KeychainStatus::success);
    EXPECT_EQ(keychain.add("svc", "acct", "a"), -1) << "failures come in the order given";
    EXPECT_EQ(keychain.add("svc", "acct", "a"), -2);
    // The two failed adds stored nothing, and the entry from the start was removed.
    EXPECT_EQ(keychain.entryCount(), 0);
}

TEST(InMemoryKeychain, ScriptedSuccessOfACopyCarriesNoBytes) {
    InMemoryKeychain keychain;
    keychain.store("svc", "acct", "value");
    keychain.failNext(Operation::copy, KeychainStatus::success);
    EXPECT_EQ(keychain.copy("svc", "acct", false), (KeychainCopyResult{KeychainStatus::success, std::nullopt}));
    EXPECT_EQ(keychain.copy("svc", "acct", true), (KeychainCopyResult{KeychainStatus::success, "value"}));
    // The log holds the scripted call beside the real one, but not the seeding through store.
    EXPECT_EQ(keychain.calls(), (QList<Call>{{Operation::copy, "svc", "acct", false, KeychainStatus::success},
                                             {Operation::copy, "svc", "acct", true, KeychainStatus::success}}));
}
