/*
 * Compares the names of four logging categories, character by character, with literal strings, so
 * a rename in the application fails here first.
 */
#include "Platform/Logging.h"

#include <gtest/gtest.h>

// Log filters outside the application select these names.
TEST(Logging, CategoriesCarryTheSubsystemNames) {
    EXPECT_STREQ(orvane::lcGeneral().categoryName(), "com.tamsel.orvane");
    EXPECT_STREQ(orvane::lcRelay().categoryName(), "com.tamsel.orvane.relay");
    EXPECT_STREQ(orvane::lcRelayLatency().categoryName(), "com.tamsel.orvane.relay-latency");
    EXPECT_STREQ(orvane::lcNotifications().categoryName(), "com.tamsel.orvane.notifications");
}
