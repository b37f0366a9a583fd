/*
 * Checks lookups in a launch environment built from an argument list and a map of variables, where
 * a missing value is told apart from an empty one.
 */
#include "Platform/LaunchEnvironment.h"

#include <gtest/gtest.h>

using orvane::LaunchEnvironment;

TEST(LaunchEnvironment, SwitchesValuesAndVariables) {
    const LaunchEnvironment launch({"--demo", "--qa-space", "spaces/AAA", "--qa-e2e"},
                                   {{"ORVANE_METRICS_PATH", "/tmp/m.jsonl"}, {"EMPTY", ""}});
    EXPECT_TRUE(launch.hasSwitch("--demo"));
    EXPECT_FALSE(launch.hasSwitch("--qa-scale"));
    EXPECT_EQ(launch.valueAfter("--qa-space"), QString("spaces/AAA"));
    EXPECT_EQ(launch.valueAfter("--qa-e2e"), std::nullopt) << "a final switch has no value";
    EXPECT_EQ(launch.valueAfter("--missing"), std::nullopt);
    EXPECT_EQ(launch.environmentValue("ORVANE_METRICS_PATH"), QString("/tmp/m.jsonl"));
    // A variable set to nothing gives an empty string; nullopt is left for one that is not set.
    EXPECT_EQ(launch.environmentValue("EMPTY"), QString(""));
    EXPECT_EQ(launch.environmentValue("ORVANE_SCALE_PATH"), std::nullopt);
}
