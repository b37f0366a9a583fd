// The process that installed an update becomes the new release's program; when that cannot
// start, the previous tree comes back and its program starts instead. Both run in a child, since
// the process is replaced.

#include "UpdaterTestSupport.h"

#include "support/ChildProcess.h"

#include <sys/stat.h>

namespace orvane::updatertest {
namespace {

// The command line the installing process was started with, Qt's own options among it.
const QList<QByteArray> kLaunchArguments{"velquor", "-platform", "offscreen", "--demo"};

// Installs the parent's release and relaunches; with VELQUOR_TEST_BREAK_PROGRAM set, the new
// program loses its execute bits once in place, as if changed after the exchange.
ORVANE_TEST_CHILD(installAndRelaunch) {
    UpdaterInChild child;
    const bool breakProgram = child.variables.contains(text("VELQUOR_TEST_BREAK_PROGRAM"));
    child.updater->requestQuit = [&] {
        if (breakProgram)
            ::chmod(QFile::encodeName(child.tree + text("/bin/velquor")).constData(), 0644);
    };
    runTask(child.updater->check(true));
    if (!child.updater->relaunchProgram())
        return 2;
    child.updater->relaunch(kLaunchArguments);
    return 1;
}

class UpdateRelaunch : public UpdaterTest {
protected:
    ChildResult installAndRelaunch(const QHash<QString, QString> &extra = {}) {
        publishRelease(200, releaseArchive(text("200")));
        QHash<QString, QString> variables = childEnvironment();
        variables.insert(extra);
        return RunningChild(text("installAndRelaunch"), {}, variables).finish();
    }
};

TEST_F(UpdateRelaunch, TheNewProgramTakesOverWithTheSameCommandLine) {
    const ChildResult relaunched = installAndRelaunch();
    EXPECT_EQ(relaunched.exitCode, 0) << relaunched.standardError.toStdString();
    EXPECT_EQ(relaunched.standardOutput.trimmed(), QByteArray("new program 200 -platform offscreen --demo"));
    EXPECT_TRUE(relaunched.standardError.contains("Starting the new release's")) << relaunched.standardError.toStdString();
    expectInstalledBuild(text("200"));
}

TEST_F(UpdateRelaunch, ANewProgramThatCannotStartGivesWayToThePreviousOne) {
    const ChildResult relaunched = installAndRelaunch({{text("VELQUOR_TEST_BREAK_PROGRAM"), text("1")}});
    EXPECT_EQ(relaunched.exitCode, 0) << relaunched.standardError.toStdString();
    EXPECT_EQ(relaunched.standardOutput.trimmed(), QByteArray("old program -platform offscreen --demo"));
    EXPECT_TRUE(relaunched.standardError.contains("The new release's program couldn't start (") &&
                relaunched.standardError.contains("); putting the previous release back"))
        << relaunched.standardError.toStdString();
    expectInstalledBuild(text("100"));
    EXPECT_EQ(startProgram(installed), text("old program"));
}

} // namespace
} // namespace orvane::updatertest
