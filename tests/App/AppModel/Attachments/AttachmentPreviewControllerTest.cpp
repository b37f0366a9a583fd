/*
 * Tests the controller that downloads message attachments, decodes thumbnails of them and runs the
 * preview sheet, against a fake chat service and a fake decoder in a temporary folder. Most tests
 * bind an account, fill the service's contents by attachment id, and hold downloads at a gate so
 * that cancelling, resetting or closing happens while they are in flight. They then open the gate,
 * wait until the service has nothing running, let pending events finish, and check that no file,
 * limiter slot or state is left behind. The last tests check file names, the pruning of old
 * folders and the refusal of folders that are not private.
 */
#include "App/AppModel/Attachments/AttachmentPreviewController.h"

#include "PreviewTestSupport.h"

#include "Platform/ConcurrencyLimiter.h"
#include "Platform/Uuid.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace modeltest;

const QString kUnavailable = QStringLiteral("Preview is unavailable for this account.");
const QString kFailed = QStringLiteral("This attachment couldn’t be previewed.");

// The id is also the key under which a test sets the contents to download. By default this is a
// PNG, so a test changes only the property it is about.
MessageAttachment attachment(const QString &id, const QString &name = QStringLiteral("photo.png"),
                             const QString &contentType = QStringLiteral("image/png")) {
    return {id, name, contentType, std::nullopt, QStringLiteral("media/") + id, std::nullopt};
}

// `previews` is declared last because make() uses the clock, folder and decoder, which must
// already exist; it is also destroyed before them.
class AttachmentPreviewControllerTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    VirtualClock clock{Timestamp::systemNow()};
    FakeImageDecoder decoder;
    std::shared_ptr<PreviewChatService> service = std::make_shared<PreviewChatService>();
    std::unique_ptr<AttachmentPreviewController> previews = make();

    std::unique_ptr<AttachmentPreviewController> make(int concurrency = 2) {
        return std::make_unique<AttachmentPreviewController>(clock, folder.filePath("previews"), concurrency, &decoder);
    }
    void bind() { previews->bind(QStringLiteral("users/1"), service); }
    // Runs the load to its end with a token nobody cancels. A test that holds the gate shut uses
    // Started instead, since this call would wait for a download that cannot finish.
    PreviewImagePointer thumbnail(const MessageAttachment &of) {
        return runTask(previews->thumbnail(of, CancelToken()));
    }
    // Opens the preview of `of` as the card does.
    void open(const MessageAttachment &of) {
        previews->closePreview();
        // The new id makes this an opening of its own, even when the same attachment is opened
        // twice.
        previews->setCurrentPreview(AttachmentPreviewItem{QUuid::createUuid(), of, std::nullopt});
        previews->setPreviewState(AttachmentPreviewState::loading());
        previews->preview(of);
    }
    QStringList sessionFiles() const { return filesIn(previews->sessionDirectory()); }
};

TEST_F(AttachmentPreviewControllerTest, OnlyImagesOfABoundAccountGetAThumbnail) {
    // Upper case in both the name and the type: the image check must ignore case.
    MessageAttachment shouting = attachment("a1", "SHOUT.PNG", "IMAGE/PNG");
    MessageAttachment pdf = attachment("a2", "report.pdf", "application/pdf");
    // Name and type are those of an image, so the Drive link is the only thing that can refuse it.
    MessageAttachment drive = attachment("a3");
    drive.driveURL = QUrl("https://drive.google.com/file/d/x");
    // All three have contents, so a null answer below cannot come from a missing file.
    service->contents = {{"a1", "picture one"}, {"a2", "picture two"}, {"a3", "picture three"}};

    EXPECT_EQ(thumbnail(shouting), nullptr) << "unbound";
    bind();
    EXPECT_EQ(thumbnail(pdf), nullptr);
    EXPECT_EQ(thumbnail(drive), nullptr);
    EXPECT_TRUE(service->downloads.isEmpty());

    const PreviewImagePointer image = thumbnail(shouting);
    ASSERT_NE(image, nullptr);
    // 8 × 1,048,576 bytes, that is 8 MiB; a full preview asks with 200 MiB instead.
    EXPECT_EQ(service->downloads, (QList<QPair<QString, qint64>>{{"a1", 8'388'608}}));
    EXPECT_EQ(decoder.lastPixelSize, 640);
    EXPECT_TRUE(sessionFiles().isEmpty()) << "a thumbnail's file never outlives its load";
    EXPECT_EQ(thumbnail(shouting), image) << "answered from the cache";
    EXPECT_EQ(service->downloads.size(), 1);
}

TEST_F(AttachmentPreviewControllerTest, RequestsForOneThumbnailShareOneDownloadAndOneImage) {
    bind();
    service->contents = {{"a1", "picture"}};
    // Keeps the first load in flight while the second request arrives. Without it the first could
    // finish early and the second would be answered from the cache, which proves nothing about
    // sharing.
    const Gate gate;
    service->gate = gate;
    Started<PreviewImagePointer> first(previews->thumbnail(attachment("a1"), CancelToken()));
    Started<PreviewImagePointer> second(previews->thumbnail(attachment("a1"), CancelToken()));
    runPendingEvents();
    EXPECT_EQ(previews->thumbnailLoadCount(), 1);
    gate.open();
    const PreviewImagePointer image = first.result();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(second.result(), image);
    EXPECT_EQ(service->downloads.size(), 1);
    EXPECT_EQ(decoder.calls, 1);
}

// A load lives while somebody waits for it; its slot always goes back.
TEST_F(AttachmentPreviewControllerTest, ALoadEndsWithItsLastWaiter) {
    bind();
    service->contents = {{"a1", "picture"}};
    const Gate gate;
    service->gate = gate;
    // Separate tokens, so one waiter can leave without the other.
    const CancelToken leaving;
    const CancelToken staying;
    Started<PreviewImagePointer> first(previews->thumbnail(attachment("a1"), leaving));
    Started<PreviewImagePointer> second(previews->thumbnail(attachment("a1"), staying));
    runPendingEvents();

    leaving.cancel();
    EXPECT_EQ(first.result(), nullptr);
    EXPECT_FALSE(second.done());
    EXPECT_EQ(previews->thumbnailLoadCount(), 1) << "the download goes on for the other waiter";

    staying.cancel();
    EXPECT_EQ(second.result(), nullptr);
    EXPECT_EQ(previews->thumbnailLoadCount(), 0);
    // The gate is never opened in this test, so the service gets to zero only if cancelling
    // reaches the download itself.
    ASSERT_TRUE(waitUntil([this] { return service->running == 0; }));
    runPendingEvents();
    EXPECT_EQ(previews->thumbnailLimiter().active(), 0);
    EXPECT_TRUE(sessionFiles().isEmpty());
    // The key is made from the account and the attachment; a load given up by its waiters must
    // leave no entry under it.
    const QString key = AttachmentPreviewController::thumbnailKey("users/1", attachment("a1"));
    EXPECT_FALSE(previews->hasCachedThumbnail(key));
}

TEST_F(AttachmentPreviewControllerTest, AResetAnswersEveryWaiterAtOnceAndLateDownloadsLeaveNothing) {
    bind();
    service->contents = {{"a1", "picture"}, {"a2", "picture 2"}};
    const Gate gate;
    service->gate = gate;
    // Taken before the reset, so the checks below look at the old folder whatever the controller
    // reports afterwards.
    const QString session = previews->sessionDirectory();
    QSignalSpy generations(previews.get(), &AttachmentPreviewController::cacheGenerationChanged);
    Started<PreviewImagePointer> first(previews->thumbnail(attachment("a1"), CancelToken()));
    Started<PreviewImagePointer> second(previews->thumbnail(attachment("a2"), CancelToken()));
    runPendingEvents();

    previews->reset();
    // The gate is still shut, so these answers come from the reset and not from the downloads.
    EXPECT_EQ(first.result(), nullptr);
    EXPECT_EQ(second.result(), nullptr);
    EXPECT_EQ(generations.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(session));
    // Lets any download still held run on after the reset; it must not bring the session folder
    // back.
    gate.open();
    ASSERT_TRUE(waitUntil([this] { return service->running == 0; }));
    runPendingEvents();
    EXPECT_EQ(previews->thumbnailLimiter().active(), 0);
    EXPECT_FALSE(QFileInfo::exists(session));

    EXPECT_EQ(thumbnail(attachment("a1")), nullptr) << "unbound after a reset";
    previews->preview(attachment("a1"));
    // Checked without waiting: with no account bound, the preview fails inside the call.
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::failed(kUnavailable));
}

TEST_F(AttachmentPreviewControllerTest, AFailureIsNotRememberedAndAtMostTwoThumbnailsLoadAtOnce) {
    bind();
    // The first contents download but do not decode, so the failure comes after the download. That
    // is why the count below is 2: one for the failed try, one for the next.
    service->contents = {{"a1", "not a picture"}, {"a2", "picture"}, {"a3", "picture"}, {"a4", "picture"}};
    EXPECT_EQ(thumbnail(attachment("a1")), nullptr);
    service->contents["a1"] = "picture now";
    EXPECT_NE(thumbnail(attachment("a1")), nullptr) << "the next request downloads again";
    EXPECT_EQ(service->downloads.size(), 2);
    EXPECT_TRUE(sessionFiles().isEmpty());

    const Gate gate;
    service->gate = gate;
    // Three different ids, so no request can join another's load and each needs a slot of its own.
    Started<PreviewImagePointer> a2(previews->thumbnail(attachment("a2"), CancelToken()));
    Started<PreviewImagePointer> a3(previews->thumbnail(attachment("a3"), CancelToken()));
    Started<PreviewImagePointer> a4(previews->thumbnail(attachment("a4"), CancelToken()));
    runPendingEvents();
    EXPECT_EQ(service->running, 2);
    gate.open();
    EXPECT_NE(a2.result(), nullptr);
    EXPECT_NE(a3.result(), nullptr);
    EXPECT_NE(a4.result(), nullptr);
    // The highest number ever running at once: the third load started only when a slot came back.
    EXPECT_EQ(service->mostRunning, 2);

    // The requested number is held between 1 and 2: 5 becomes 2, while 0 and -3 become 1, since
    // with no slot nothing could load.
    for (const auto &[concurrency, maximum] : {std::pair{5, 2}, {2, 2}, {1, 1}, {0, 1}, {-3, 1}})
        EXPECT_EQ(make(concurrency)->thumbnailConcurrency(), maximum) << concurrency;
}

TEST_F(AttachmentPreviewControllerTest, OnlyAnotherAccountOrBackEndObjectThrowsTheThumbnailsAway) {
    bind();
    service->contents = {{"a1", "picture"}};
    const PreviewImagePointer image = thumbnail(attachment("a1"));
    const qint64 generation = previews->cacheGeneration();
    const QString session = previews->sessionDirectory();

    // Same account id and same service object, so the generation and the cached image must
    // survive.
    bind();
    EXPECT_EQ(previews->cacheGeneration(), generation);
    EXPECT_EQ(thumbnail(attachment("a1")), image);

    // Same account id and same contents; only the object differs, and that alone must empty the
    // cache and replace the session folder.
    const auto reconnected = std::make_shared<PreviewChatService>();
    reconnected->contents = service->contents;
    previews->bind(QStringLiteral("users/1"), reconnected);
    EXPECT_NE(previews->cacheGeneration(), generation);
    EXPECT_FALSE(QFileInfo::exists(session));
    struct stat status {};
    // lstat does not follow links, so a link to a folder would fail the check below. The mask then
    // drops the file type bits and leaves the permissions.
    ASSERT_EQ(::lstat(QFile::encodeName(previews->sessionDirectory()).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NE(thumbnail(attachment("a1")), image) << "the cache was emptied";
}

TEST_F(AttachmentPreviewControllerTest, APreviewGoesFromLoadingToReadyOrFailedAndRetryStartsOver) {
    bind();
    service->contents = {{"a1", "the whole file"}};
    const Gate first;
    service->gate = first;
    open(attachment("a1", "Report.PDF", "application/pdf"));
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::loading());
    first.open();
    ASSERT_TRUE(waitUntil([this] { return previews->previewState() == AttachmentPreviewState::ready(); }));
    const QString file = previews->currentPreview()->fileURL->toLocalFile();
    EXPECT_EQ(QFileInfo(file).absolutePath(), previews->sessionDirectory());
    // The extension is kept in lower case: "Report.PDF" gives ".pdf".
    EXPECT_TRUE(file.endsWith(".pdf"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // 200 × 1,048,576 bytes, that is 200 MiB.
    EXPECT_EQ(service->downloads.last().second, 209'715'200);

    // With its contents gone the next download fails, while the gate holds it long enough to see
    // the loading state first.
    service->contents.remove("a1");
    const Gate second;
    service->gate = second;
    previews->retryPreview();
    // Retry must show loading, drop the file URL and delete the old file at once, before the new
    // download has an answer.
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::loading());
    EXPECT_FALSE(previews->currentPreview()->fileURL);
    EXPECT_FALSE(QFileInfo::exists(file)) << "retry deletes the old file";
    second.open();
    ASSERT_TRUE(waitUntil([this] { return previews->previewState().kind == AttachmentPreviewState::Kind::failed; }));
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::failed(kFailed));
    EXPECT_TRUE(sessionFiles().isEmpty());

    // The service still has the second gate, which is already open, so this retry runs through
    // without a pause.
    service->contents = {{"a1", "again"}};
    // A retry belongs to the same opening, so the item keeps its id although the file gets a new
    // name.
    const QUuid item = previews->currentPreview()->id;
    previews->retryPreview();
    ASSERT_TRUE(waitUntil([this] { return previews->previewState() == AttachmentPreviewState::ready(); }));
    EXPECT_EQ(previews->currentPreview()->id, item);
    EXPECT_NE(previews->currentPreview()->fileURL->toLocalFile(), file) << "a new file name";
    // Index 0 is the first download and 2 the last; the failed retry lies between them.
    EXPECT_NE(service->destinations.at(0), service->destinations.at(2));

    previews->closePreview();
    EXPECT_FALSE(previews->currentPreview());
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::idle());
    EXPECT_TRUE(sessionFiles().isEmpty());
}

// Late answers change nothing, and their files go.
TEST_F(AttachmentPreviewControllerTest, ALatePreviewTouchesNeitherAClosedSheetNorANewerOne) {
    bind();
    service->contents = {{"a1", "first"}, {"a2", "second"}};
    const Gate gate;
    service->gate = gate;
    open(attachment("a1"));
    runPendingEvents();
    // The sheet closes while the download is held, so the answer arrives with nothing to show it.
    previews->closePreview();
    gate.open();
    ASSERT_TRUE(waitUntil([this] { return service->running == 0; }));
    runPendingEvents();
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::idle());
    EXPECT_TRUE(sessionFiles().isEmpty());

    const Gate second;
    service->gate = second;
    open(attachment("a1"));
    runPendingEvents();
    // A newer opening, straight after, of another attachment: its state is its own.
    const QUuid firstItem = previews->currentPreview()->id;
    // preview() is not called for this item, so no download of its own can change its state. If it
    // left loading or gained a file, that could only come from the late answer for a1.
    previews->setCurrentPreview(AttachmentPreviewItem{QUuid::createUuid(), attachment("a2"), std::nullopt});
    previews->setPreviewState(AttachmentPreviewState::loading());
    second.open();
    ASSERT_TRUE(waitUntil([this] { return service->running == 0; }));
    runPendingEvents();
    EXPECT_NE(previews->currentPreview()->id, firstItem);
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::loading());
    EXPECT_FALSE(previews->currentPreview()->fileURL);
    EXPECT_TRUE(sessionFiles().isEmpty());
    // The abandoned download must also give back its preview slot, or later previews would wait
    // for it.
    EXPECT_EQ(previews->previewLimiter().active(), 0);
}

TEST_F(AttachmentPreviewControllerTest, ForgettingAnAttachmentClosesItsPreviewAndCancelsItsThumbnail) {
    bind();
    service->contents = {{"a1", "picture"}, {"a2", "other"}};
    const Gate gate;
    service->gate = gate;
    // A thumbnail load and a preview of the same attachment are both in flight, so one call to
    // forget has to end both.
    Started<PreviewImagePointer> loading(previews->thumbnail(attachment("a1"), CancelToken()));
    open(attachment("a1"));
    runPendingEvents();

    // Forgetting an unrelated attachment first shows that only a matching one closes the preview.
    previews->forget({attachment("a2")});
    EXPECT_TRUE(previews->currentPreview());
    previews->forget({attachment("a1")});
    EXPECT_EQ(loading.result(), nullptr);
    EXPECT_FALSE(previews->currentPreview());
    EXPECT_EQ(previews->previewState(), AttachmentPreviewState::idle());
    gate.open();
    ASSERT_TRUE(waitUntil([this] { return service->running == 0; }));
    runPendingEvents();
    EXPECT_TRUE(sessionFiles().isEmpty());
}

TEST_F(AttachmentPreviewControllerTest, DownloadFileNamesKeepAShortAsciiExtension) {
    struct Case {
        const char *name;
        const char *extension;
    };
    // Only what follows the last dot of the file name counts, so "a.tar.gz" gives ".gz", and a dot
    // in a folder part or at the very start gives nothing. Characters other than ASCII letters and
    // digits drop out ("P_N-G" becomes "png"), the rest is cut to ten characters ("verylongex"),
    // and if none remain the dot goes too.
    for (const Case &c : {Case{"Photo.JPEG", ".jpeg"}, Case{"a.tar.gz", ".gz"}, Case{"README", ""},
                          Case{"x.verylongextension", ".verylongex"}, Case{"scan.P_N-G", ".png"},
                          Case{"name.éè", ""}, Case{".hidden", ""}, Case{"folder.d/file", ""}}) {
        const QString path = previews->destinationURL(attachment("a", QString::fromUtf8(c.name)));
        const QString name = QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).absolutePath(), previews->sessionDirectory());
        // A UUID without braces has 36 characters: 32 hex digits and 4 hyphens. The extension
        // starts right after it.
        EXPECT_TRUE(isUuid(name.left(36))) << c.name;
        EXPECT_EQ(name.mid(36), QString::fromUtf8(c.extension)) << c.name;
    }
}

// Sets access and modification time in whole seconds. lutimes changes a link itself and not its
// target, which the pruning test needs to age a link. The fixture's clock starts at system time
// too, so the ages agree.
void setModified(const QString &path, double secondsAgo) {
    const double when = Timestamp::systemNow().secondsSince1970() - secondsAgo;
    const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
}

TEST_F(AttachmentPreviewControllerTest, OnlyFoldersOlderThanADayArePrunedAndLinksAreNeverFollowed) {
    const QString root = folder.filePath("root");
    const QString outside = folder.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(root + "/old/inner") && QDir().mkpath(root + "/recent") && QDir().mkpath(outside)
                && QDir().mkpath(root + "/.hidden-old"));
    for (const QString &file : {outside + "/keep.txt", root + "/file-old"}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(outside, root + "/link-old"));
    const QString oldFile = root + "/file-old";
    // Done after the tree is complete, because creating an entry in a folder renews the folder's
    // modification time. 25 and 23 hours lie on either side of the one-day limit.
    for (const char *old : {"/old", "/.hidden-old", "/link-old", "/file-old"})
        setModified(root + old, 25 * 3600);
    setModified(root + "/recent", 23 * 3600);

    // Pruning happens in the constructor, so the results can be checked right after it.
    AttachmentPreviewController pruned(clock, root, 2, &decoder);
    EXPECT_FALSE(QFileInfo::exists(root + "/old"));
    EXPECT_TRUE(QFileInfo::exists(root + "/recent"));
    // This one, the link and the plain file are all past the limit too, so it is not their age
    // that saves them.
    EXPECT_TRUE(QFileInfo::exists(root + "/.hidden-old"));
    EXPECT_TRUE(QFileInfo(root + "/link-old").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(oldFile));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo(pruned.sessionDirectory()).isDir());
}

// The root and the session folders must be ours and closed to others, or nothing is downloaded.
TEST_F(AttachmentPreviewControllerTest, AFolderThatIsNotPrivateRefusesEveryDownload) {
    const QString outside = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(outside + "/stale"));
    setModified(outside + "/stale", 48 * 3600);
    const QString linked = folder.filePath("linked-root");
    ASSERT_TRUE(QFile::link(outside, linked));
    AttachmentPreviewController viaLink(clock, linked, 2, &decoder);
    // An empty root is how the controller reports that it refused the folder.
    EXPECT_TRUE(viaLink.temporaryRoot().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside + "/stale")) << "a linked root is never pruned";
    viaLink.bind("users/1", service);
    // Account and contents are in place, so the folder is the only reason left for the null
    // answer.
    service->contents = {{"a1", "picture"}};
    EXPECT_EQ(runTask(viaLink.thumbnail(attachment("a1"), CancelToken())), nullptr);

    bind();
    // The folder was private when it was made and is opened to others only now, so the check has
    // to be repeated for each download.
    ASSERT_EQ(::chmod(QFile::encodeName(previews->sessionDirectory()).constData(), 0755), 0);
    EXPECT_EQ(thumbnail(attachment("a1")), nullptr);
    open(attachment("a1"));
    ASSERT_TRUE(waitUntil([this] { return previews->previewState().kind == AttachmentPreviewState::Kind::failed; }));
    // Covers the attempts of both controllers: the folder is refused before the service is asked
    // for anything.
    EXPECT_TRUE(service->downloads.isEmpty());
}

// Private as it may be, another user's folder is never the root: for root the owner is the one
// thing that refuses it, and only root can give a folder away.
TEST_F(AttachmentPreviewControllerTest, AnotherUsersFolderIsNeverTheRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user takes root";
    const QString foreign = folder.filePath("foreign");
    ASSERT_TRUE(QDir().mkpath(foreign + "/stale"));
    setModified(foreign + "/stale", 48 * 3600);
    // Mode 0700 passes the permission check, which leaves the owner as the only ground for
    // refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
    // The number need not belong to a real account; it only has to differ from 0, the user this
    // test runs as.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
    AttachmentPreviewController othersRoot(clock, foreign, 2, &decoder);
    EXPECT_TRUE(othersRoot.temporaryRoot().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(foreign + "/stale")) << "nothing in it is pruned";
}

} // namespace
} // namespace orvane
