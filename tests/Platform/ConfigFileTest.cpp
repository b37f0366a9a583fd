/*
 * Checks which paths are searched for a config file and which bundle identifiers mark the isolated
 * QA build. The installed data directory is listed first, and the working directory is added only
 * for that build.
 */
#include "Platform/BundleIdentity.h"
#include "Platform/BuildInfo.h"
#include "Platform/ConfigFile.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvane;

TEST(ConfigFile, TheWorkingDirectoryCountsOnlyInTheIsolatedQABuild) {
    EXPECT_EQ(ConfigFile::searchPaths("Relay.json", "/opt/v/share/velquor", false, "/home/u/src"),
              QStringList{"/opt/v/share/velquor/Config/Relay.json"});
    EXPECT_EQ(ConfigFile::searchPaths("Relay.json", "/opt/v/share/velquor", true, "/home/u/src"),
              (QStringList{"/opt/v/share/velquor/Config/Relay.json", "/home/u/src/Config/Relay.json"}));

    // The short form takes its flag and directories from the running build, so the expected count
    // depends on it.
    const QStringList paths = ConfigFile::searchPaths("Relay.json");
    ASSERT_EQ(paths.size(), bundle::isQABuild() ? 2 : 1);
    EXPECT_EQ(paths.constFirst(), QString(buildinfo::kInstalledDataDirectory) + "/Config/Relay.json");
}

TEST(BundleIdentity, TheIsolatedQABuildIsItsIdentifierOrOneContinuedAfterADot) {
    // "qa2" shares the prefix but has no dot after it, so a plain prefix test would wrongly accept
    // it.
    const QList<std::pair<QString, bool>> cases{{"com.tamsel.orvane.qa", true},    {"com.tamsel.orvane.qa.e2e", true},
                                                {"com.tamsel.orvane.qa2", false},   {"com.tamsel.orvane.qa.", true},
                                                {"com.tamsel.orvane", false},       {"", false}};
    for (const auto &[identifier, isQA] : cases)
        EXPECT_EQ(bundle::isIsolatedQA(identifier), isQA) << identifier.toStdString();
}
