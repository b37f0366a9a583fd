/*
 * Checks what building an AppModel does and what it leaves undone: no task, keychain call or
 * opened URL, fresh identities for each model, and a private preview folder on disk. The disk
 * tests lay out the folder before makeModel(), because pruning is over by the time it returns, and
 * then look at what is left. Entry ages are set relative to the test clock, so they do not depend
 * on the real time.
 */
#include "ModelTestSupport.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Auth/AuthService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/time.h>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class Construction : public ModelTest {
protected:
    QString previewRoot() { return folder.filePath("tmp/OrvaneAttachmentPreview"); }

    // Sets the entry's own modification time (a link's, not its target's).
    static void age(const QString &path, Timestamp modified) {
        const double seconds = modified.secondsSince1970();
        timeval times[2];
        // The first entry is the access time and the second the modification time; both are cut to
        // whole seconds.
        times[0].tv_sec = times[1].tv_sec = time_t(seconds);
        times[0].tv_usec = times[1].tv_usec = 0;
        ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
    }

    static int modeOf(const QString &path) {
        // Starts zeroed, so a path that lstat cannot read gives mode 0 and fails a comparison with
        // 0700.
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return int(status.st_mode & 07777);
    }
};

} // namespace

TEST_F(Construction, StartsNothingAndTouchesNoKeychain) {
    auto model = makeModel();

    EXPECT_TRUE(keychain->calls().isEmpty());
    ASSERT_NE(reachability, nullptr);
    // The fixture's pointer and the model's own member name the same monitor, so the check below
    // speaks for the model's.
    EXPECT_EQ(model->network.get(), reachability);
    EXPECT_FALSE(reachability->isStarted());
    EXPECT_FALSE(model->started);
    EXPECT_EQ(model->sessionVersion, 0);
    EXPECT_FALSE(model->draftTask || model->searchTask || model->pollingTask || model->relayTask
                 || model->connectRetryTask);
    EXPECT_FALSE(model->service || model->repository);
    EXPECT_EQ(model->connectRetryDelay, 5.0);
    EXPECT_EQ(model->relayStartedAt, clock.wallNow());
    EXPECT_EQ(model->lastReconciliation, Timestamp::distantPast());
    EXPECT_EQ(model->lastFullMetadataSweep, Timestamp::distantPast());
    EXPECT_EQ(model->reactionDetails->revision(), 0);
    EXPECT_EQ(model->attachments->thumbnailConcurrency(), 2);
    EXPECT_FALSE(model->auth->signOutPersistenceFailed());
    EXPECT_TRUE(urlOpener.openedUrls().isEmpty());
}

TEST_F(Construction, EveryModelHasItsOwnIdentities) {
    auto first = makeModel();
    auto second = makeModel();
    EXPECT_NE(first->threadVersion, second->threadVersion);
    EXPECT_NE(first->focusComposer(), second->focusComposer());
    EXPECT_NE(first->reactionDetails->epoch(), second->reactionDetails->epoch());
    EXPECT_NE(first->attachments->sessionDirectory(), second->attachments->sessionDirectory());
}

TEST_F(Construction, PreparesAPrivatePreviewFolderAndPrunesOnlyStaleEntries) {
    ASSERT_TRUE(QDir().mkpath(previewRoot() + "/old-run"));
    ASSERT_TRUE(QDir().mkpath(previewRoot() + "/recent-run"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("elsewhere")));
    QFile keep(folder.filePath("elsewhere/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), previewRoot() + "/old-link"));
    ::chmod(QFile::encodeName(previewRoot()).constData(), 0755);
    const Timestamp now = clock.wallNow();
    // At 86,401 seconds this folder is one second older than a day and is removed, while the one
    // aged 3,600 seconds stays. The link is 90,000 seconds old, so its age alone would not spare
    // it.
    age(previewRoot() + "/old-run", now.addingSeconds(-86'401));
    age(previewRoot() + "/old-link", now.addingSeconds(-90'000));
    age(previewRoot() + "/recent-run", now.addingSeconds(-3'600));

    auto model = makeModel();

    EXPECT_FALSE(QFileInfo::exists(previewRoot() + "/old-run"));
    // Only stale folders go; a link is left alone and never followed.
    EXPECT_TRUE(QFileInfo(previewRoot() + "/old-link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("elsewhere/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(previewRoot() + "/recent-run"));
    // The folder was there already with mode 0755, so its mode must be tightened and not just set
    // on creation.
    EXPECT_EQ(modeOf(previewRoot()), 0700);
    const QString session = model->attachments->sessionDirectory();
    EXPECT_TRUE(session.startsWith(previewRoot() + "/"));
    EXPECT_EQ(modeOf(session), 0700);
}

TEST_F(Construction, APlantedLinkInPlaceOfThePreviewFolderIsNotUsed) {
    ASSERT_TRUE(QDir().mkpath(folder.filePath("tmp")));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("planted/old")));
    // A link stands where the preview folder should be. The folder behind it is 200,000 seconds
    // old and would be pruned if the link were followed.
    ASSERT_TRUE(QFile::link(folder.filePath("planted"), previewRoot()));
    age(folder.filePath("planted/old"), clock.wallNow().addingSeconds(-200'000));

    auto model = makeModel();

    // The refusal shows only as an empty session directory; the model is still built.
    EXPECT_TRUE(model->attachments->sessionDirectory().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("planted/old")));
    // The one entry is the old folder, so no session folder was made through the link either.
    EXPECT_EQ(QDir(folder.filePath("planted")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}
