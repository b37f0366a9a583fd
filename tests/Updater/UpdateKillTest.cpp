// An installation killed at any step leaves a tree that verifies, the old one or the new.

#include "UpdaterTestSupport.h"

#include "support/ChildProcess.h"

#include <QTimer>

namespace orvane::updatertest {
namespace {

// Installs the release the parent's update host announces into the tree it names, as the running
// application would; exits 0 once it asks to quit.
ORVANE_TEST_CHILD(installUpdate) {
    int status = 1;
    {
        UpdaterInChild child;
        child.updater->requestQuit = [&] { status = 0; };
        runTask(child.updater->check(true));
    }
    runPendingEvents();
    return status;
}

class UpdateKill : public UpdaterTest {
protected:
    using Response = FakeUpdateServer::Response;

    Gate archiveGate;
    Archive archive;

    void SetUp() override {
        UpdaterTest::SetUp();
        // Large enough that unpacking and checking take a while.
        const QString tree = writeTree(text("made/200/velquor"), "new program 200");
        writeFile(tree + text("/share/velquor/payload.bin"), crypto::randomBytes(24 << 20), 0644);
        signer.signTree(tree, text("2.0"), text("200"));
        ReleaseSigner::packTree(tree, root.filePath(text("made/200.tar.gz")));
        archive = archiveOf(readFile(root.filePath(text("made/200.tar.gz"))));
        publishRelease(200, archive);
    }

    void reinstallOld() {
        QDir(installed).removeRecursively();
        for (const QString &folder : updateFolders())
            QDir(root.filePath(text("apps/")) + folder).removeRecursively();
        installed = writeTree(text("apps/velquor"), "old program");
        signer.signTree(installed, text("1.0"), text("100"));
    }

    std::unique_ptr<RunningChild> startChild() {
        return std::make_unique<RunningChild>(text("installUpdate"), QStringList{}, childEnvironment());
    }

    QString installedBuild() {
        try {
            return ReleaseManifest::verifyTree(installed, signer.publicKey()).build;
        } catch (const UpdateFailure &failure) {
            return failure.message();
        }
    }

    // Whether some update folder holds `name`.
    bool stagedHas(const QString &name) {
        for (const QString &folder : updateFolders()) {
            if (QFileInfo::exists(root.filePath(text("apps/")) + folder + u'/' + name))
                return true;
        }
        return false;
    }
};

TEST_F(UpdateKill, AKilledInstallationLeavesTheOldTreeOrTheNew) {
    struct Step {
        const char *name;
        // Waits for the step; false lets the child run to its end.
        std::function<bool()> reached;
        QStringList builds;
    };
    const Step steps[] = {
        {"downloading", [&] { return server.requestCount(text(kArchivePath)) > 0; }, {text("100")}},
        // The archive is gone soon after its last file lands: under load a poll can miss that window,
        // so this step may also end while the new tree is checked, whose outcomes are the same.
        {"unpacking", [&] { return stagedHas(text("velquor/bin")); }, {text("100"), text("200")}},
        {"checking the new tree", [&] { return stagedHas(text("velquor")) && !stagedHas(text("release.tar.gz")); },
         {text("100"), text("200")}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        reinstallOld();
        const bool holdDownload = std::string_view(step.name) == "downloading";
        server.publish(text(kArchivePath), holdDownload ? Response{Response::Kind::answer, 200, {}, archive.bytes}.heldAt(archiveGate)
                                                        : Response{Response::Kind::answer, 200, {}, archive.bytes});
        const auto child = startChild();
        // The child's progress shows only on disk: the loop wakes to look for it.
        QTimer poll;
        poll.start(1);
        const bool reached = waitUntil(step.reached);
        child->kill();
        child->finish();
        EXPECT_TRUE(reached);
        EXPECT_TRUE(step.builds.contains(installedBuild())) << installedBuild().toStdString();
        // The next start clears what the killed one left.
        {
            Updater next(environment(installedBuild()));
            next.schedule();
            EXPECT_TRUE(waitUntil([&] { return updateFolders().isEmpty(); }));
        }
        runPendingEvents();
    }
    archiveGate.open();
    runPendingEvents();

    reinstallOld();
    server.publish(text(kArchivePath), archive.bytes);
    const ChildResult finished = startChild()->finish();
    EXPECT_EQ(finished.exitCode, 0) << finished.standardError.toStdString();
    EXPECT_EQ(installedBuild(), text("200"));
}

} // namespace
} // namespace orvane::updatertest
