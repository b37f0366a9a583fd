/*
 * Tests the installation itself on real trees: download, checksum, unpacking, verification, the
 * exchange of the trees and the request to quit and relaunch. A test publishes a release on the
 * fake server, makes an updater and runs check(); the result shows in the messages, the log, quits
 * and the tree on disk. Releases meant to be refused are ordinary ones altered before or after
 * signing, archives crafted entry by entry, or feeds that don't fit their archive. Later tests
 * hold the installation back through isIdle and clean up the folders that updates leave.
 */
#include "UpdaterTestSupport.h"

#include "Updater/ReleaseFolders.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace orvane::updatertest {
namespace {

using Response = FakeUpdateServer::Response;

class UpdateInstall : public UpdaterTest {
protected:
    // What an entry leaves out makes it a plain file of mode 0644. With a link set it becomes a
    // symbolic link if the type is AE_IFLNK and a hard link otherwise, and its contents are not
    // written.
    struct Entry {
        const char *name;
        mode_t type = AE_IFREG;
        QByteArray contents{};
        const char *link = nullptr;
        int mode = 0644;
    };

    // A gzip tar of exactly these entries, as a hostile host would make it.
    static Archive craftedArchive(const std::vector<Entry> &entries) {
        QByteArray bytes(1 << 20, Qt::Uninitialized);
        size_t used = 0;
        archive *writer = archive_write_new();
        archive_write_add_filter_gzip(writer);
        archive_write_set_format_pax_restricted(writer);
        EXPECT_EQ(archive_write_open_memory(writer, bytes.data(), size_t(bytes.size()), &used), ARCHIVE_OK);
        for (const Entry &wanted : entries) {
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, wanted.name);
            archive_entry_set_filetype(entry, wanted.type);
            archive_entry_set_perm(entry, wanted.mode);
            if (wanted.link && wanted.type == AE_IFLNK)
                archive_entry_set_symlink(entry, wanted.link);
            else if (wanted.link)
                archive_entry_set_hardlink(entry, wanted.link);
            // The header announces how many data bytes follow, so links, folders and devices must
            // say 0 and a file its exact length.
            archive_entry_set_size(entry, wanted.type == AE_IFREG && !wanted.link ? wanted.contents.size() : 0);
            EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
            if (wanted.type == AE_IFREG && !wanted.link)
                archive_write_data(writer, wanted.contents.constData(), size_t(wanted.contents.size()));
            archive_entry_free(entry);
        }
        // Closing flushes the compressor and writes the end of the archive. The length in used is
        // complete only after it, so the cut below can't come earlier.
        archive_write_close(writer);
        archive_write_free(writer);
        bytes.truncate(qsizetype(used));
        return archiveOf(bytes);
    }

    // Signs the tree as releases were signed before their manifests listed folders.
    void signWithoutFolders(const QString &tree, const QString &build) {
        QJsonObject manifest =
            QJsonDocument::fromJson(ReleaseManifest::describeTree(tree, text("2.0"), build).encode()).object();
        // Fails if the manifest no longer has the key, since removing nothing would leave an
        // ordinary release and the case would test nothing.
        ASSERT_TRUE(manifest.contains(text("folders")));
        manifest.remove(text("folders"));
        // The same bytes are signed and written, so the signature is good and the lack of folders
        // is the one thing to refuse.
        const QByteArray document = QJsonDocument(manifest).toJson();
        writeFile(tree + u'/' + text(ReleaseManifest::kFileName), document, 0644);
        writeFile(tree + u'/' + text(ReleaseManifest::kSignatureName), signer.sign(document), 0644);
    }

    // The check that finds the published release and installs it, as the user starts it.
    void installPublished() {
        // A new updater for every call, so that busy or available from an earlier case can't
        // affect this check. The release has to be published first.
        makeUpdater();
        runTask(updater->check(true));
    }

    // A failed installation: one message, the old tree whole, nothing left beside it, free to retry.
    void expectFailedWith(const QString &reason) {
        EXPECT_EQ(messages, QStringList{text("Update failed: ") + reason});
        EXPECT_FALSE(updater->busy);
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(updater->relaunchProgram().has_value());
        expectInstalledBuild(text("100"));
        EXPECT_EQ(startProgram(installed), text("old program"));
        // The log line names build 200, so the caller's feed must announce that build, whatever
        // the archive holds.
        EXPECT_TRUE(log.has(text("Installing build 200 failed: ") + reason)) << log.all().toStdString();
        EXPECT_TRUE(waitUntil([&] { return updateFolders().isEmpty(); })) << updateFolders().join(u' ').toStdString();
    }
};

TEST_F(UpdateInstall, ANewerReleaseReplacesTheTreeAndAsksToRelaunch) {
    const Archive archive = releaseArchive(text("200"));
    // Either case of the feed's digest matches.
    server.publish(text(kArchivePath), archive.bytes);
    publishFeed(ReleaseSigner::feed(text("2.0"), 200, server.url(text(kArchivePath)), archive.sha256.toUpper(),
                                    archive.bytes.size()));
    installPublished();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(quits, 1);
    // busy stays set after success, so that no other check starts an installation before the
    // relaunch.
    EXPECT_TRUE(updater->busy);
    EXPECT_EQ(updater->relaunchProgram(), std::optional(installed + text("/bin/velquor")));
    expectInstalledBuild(text("200"));
    EXPECT_EQ(startProgram(installed), text("new program 200"));
    for (const char *step : {"Checking for updates", "Downloading build 200 from https://updates.velquor.test/",
                             "Build 200 unpacked and verified", "Build 200 now in"})
        EXPECT_TRUE(log.has(text(step))) << step << '\n' << log.all().toStdString();
    // The old tree waits beside it in a private folder, and goes at the next start.
    const QStringList left = updateFolders();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().startsWith(text("velquor-update-200-")));
    const QString folder = root.filePath(text("apps/")) + left.first();
    // Qt keeps a hex digit per class of user, the last two for group and others, so 0x0077 covers
    // both. A folder of mode 0700 leaves 0.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    EXPECT_EQ(startProgram(folder + text("/velquor")), text("old program"));

    {
        // Plays the next start, now as build 200: schedule() clears the old tree away before this
        // second updater goes out of scope.
        Updater next(environment(text("200")));
        next.schedule();
        EXPECT_TRUE(waitUntil([&] { return updateFolders().isEmpty(); }));
    }
    // Lets the schedule of the updater that went end.
    runPendingEvents();
    expectInstalledBuild(text("200"));
}

TEST_F(UpdateInstall, NothingUnverifiedIsInstalled) {
    const ReleaseSigner stranger;
    struct Case {
        const char *name;
        std::function<void()> publish;
        const char *reason;
    };
    const Case cases[] = {
        {"wrong digest", [&] {
             const Archive archive = releaseArchive(text("200"));
             server.publish(text(kArchivePath), archive.bytes);
             // The size is right but the digest belongs to other bytes, so only comparing the
             // digests can refuse the download.
             publishFeed(ReleaseSigner::feed(text("2.0"), 200, server.url(text(kArchivePath)),
                                             crypto::sha256Hex("something else"), archive.bytes.size()));
         }, "download didn't match its checksum"},
        {"bytes past the size", [&] {
             const Archive archive = releaseArchive(text("200"));
             // The real archive comes first and 65536 more bytes follow. The reason names the size
             // and not the checksum, so the length is judged before the digest.
             server.publish(text(kArchivePath), archive.bytes + QByteArray(1 << 16, 'x'));
             publishFeed(ReleaseSigner::feed(text("2.0"), 200, server.url(text(kArchivePath)), archive.sha256,
                                             archive.bytes.size()));
         }, "download was larger than announced"},
        {"a 404 for the archive", [&] {
             const Archive archive = releaseArchive(text("200"));
             publishFeed(ReleaseSigner::feed(text("2.0"), 200, server.url(text("/velquor/gone.tar.gz")), archive.sha256,
                                             archive.bytes.size()));
         }, "couldn't download the update (HTTP 404)"},
        {"http", [&] { publishRelease(200, releaseArchive(text("200")), QUrl(text("http://updates.velquor.test/velquor/velquor-2.0.tar.gz"))); },
         "the download isn't on Velquor's update server"},
        {"another host", [&] { publishRelease(200, releaseArchive(text("200")), QUrl(text("https://mirror.velquor.test/velquor/velquor-2.0.tar.gz"))); },
         "the download isn't on Velquor's update server"},
        {"another port", [&] { publishRelease(200, releaseArchive(text("200")), QUrl(text("https://updates.velquor.test:444/velquor/velquor-2.0.tar.gz"))); },
         "the download isn't on Velquor's update server"},
        {"a user name", [&] { publishRelease(200, releaseArchive(text("200")), QUrl(text("https://u@updates.velquor.test/velquor/velquor-2.0.tar.gz"))); },
         "the download isn't on Velquor's update server"},
        {"signed by another key", [&] { publishRelease(200, releaseArchive(text("200"), {}, &stranger)); },
         "the update isn't signed by Velquor's developer"},
        {"a stale build", [&] { publishRelease(200, releaseArchive(text("100"))); }, "downloaded build isn't newer"},
        {"a dotted build", [&] { publishRelease(200, releaseArchive(text("2.1"))); }, "downloaded build isn't newer"},
        {"an extra file", [&] {
             // This hook runs on the tree after it was signed, so the helper is in the archive but
             // not in the manifest.
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                writeFile(tree + text("/bin/helper"), "unlisted", 0755);
                            }));
         }, "the update holds an unlisted file"},
        {"an extra folder", [&] {
             // An empty folder adds no file that could be found unlisted; it takes the manifest's
             // list of folders to notice it.
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                ASSERT_TRUE(QDir().mkpath(tree + text("/share/plugins")));
                            }));
         }, "the update holds an unlisted folder"},
        {"a folder others may write", [&] {
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                ASSERT_EQ(::chmod(QFile::encodeName(tree + text("/share/velquor")).constData(), 0777), 0);
                            }));
         }, "the update isn't signed by Velquor's developer"},
        {"a tree others may write", [&] {
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                ASSERT_EQ(::chmod(QFile::encodeName(tree).constData(), 0777), 0);
                            }));
         }, "the update isn't signed by Velquor's developer"},
        {"a release signed before folders were listed", [&] {
             // The signature is valid, yet a manifest without its folders counts as unreadable:
             // with no such list, an extra folder could not be told from a signed one.
             publishRelease(200, releaseArchive(text("200"), [&](const QString &tree) {
                                signWithoutFolders(tree, text("200"));
                            }));
         }, "couldn't read the update's signature"},
        {"a program signed without its execute bits", [&] {
             // The last hook runs before signing, unlike the one used above, so the manifest lists
             // the program as 0644 and the tree verifies. The missing execute bits are caught by a
             // check of their own.
             publishRelease(200, releaseArchive(text("200"), {}, nullptr, [](const QString &tree) {
                                ASSERT_EQ(::chmod(QFile::encodeName(tree + text("/bin/velquor")).constData(), 0644), 0);
                            }));
         }, "the update's program can't be started"},
        {"a missing file", [&] {
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                QFile::remove(tree + text("/share/velquor/notes.txt"));
                            }));
         }, "the update isn't signed by Velquor's developer"},
        {"a changed file", [&] {
             publishRelease(200, releaseArchive(text("200"), [](const QString &tree) {
                                writeFile(tree + text("/bin/velquor"), "other program", 0755);
                            }));
         }, "the update isn't signed by Velquor's developer"},
        {"no tree at the top", [&] {
             publishRelease(200, craftedArchive({{"velquor", AE_IFDIR, {}, nullptr, 0755}}));
         }, "couldn't read the update's signature"},
        {"a name with ..", [&] {
             // The first .. cancels velquor and the second climbs out of the folder the archive is
             // unpacked into.
             publishRelease(200, craftedArchive({{"velquor/../../escaped", AE_IFREG, "x"}}));
         }, "couldn't unpack the update"},
        {"an absolute name", [&] { publishRelease(200, craftedArchive({{"/tmp/velquor-escaped", AE_IFREG, "x"}})); },
         "couldn't unpack the update"},
        {"another top folder", [&] { publishRelease(200, craftedArchive({{"other/file", AE_IFREG, "x"}})); },
         "couldn't unpack the update"},
        {"a symbolic link", [&] {
             // Were this link made, later entries under velquor/bin would be written to /usr/bin.
             publishRelease(200, craftedArchive({{"velquor", AE_IFDIR, {}, nullptr, 0755},
                                                 {"velquor/bin", AE_IFLNK, {}, "/usr/bin", 0777}}));
         }, "couldn't unpack the update"},
        {"a hard link", [&] {
             publishRelease(200, craftedArchive({{"velquor", AE_IFDIR, {}, nullptr, 0755},
                                                 {"velquor/passwd", AE_IFREG, {}, "/etc/passwd", 0644}}));
         }, "couldn't unpack the update"},
        {"a device", [&] {
             publishRelease(200, craftedArchive({{"velquor", AE_IFDIR, {}, nullptr, 0755},
                                                 {"velquor/null", AE_IFCHR, {}, nullptr, 0666}}));
         }, "couldn't unpack the update"},
        {"not an archive", [&] { publishRelease(200, archiveOf("plain text, no gzip")); }, "couldn't unpack the update"},
    };
    // The cases run on one installed tree without setting it up again: a failure must leave it as
    // it was, and expectFailedWith checks that before the next case starts.
    for (const Case &failure : cases) {
        SCOPED_TRACE(failure.name);
        failure.publish();
        installPublished();
        expectFailedWith(text(failure.reason));
        EXPECT_FALSE(QFileInfo::exists(text("/tmp/velquor-escaped")));
        EXPECT_FALSE(QFileInfo::exists(root.filePath(text("escaped"))));
        messages.clear();
    }
}

TEST_F(UpdateInstall, SetIdBitsOfAnArchiveAreDropped) {
    // The tree's manifest lists the program without them, so only dropping them lets it verify.
    const Archive archive = releaseArchive(text("200"), [](const QString &tree) {
        // Runs after signing, so the archive says 04755 where the manifest says 0755.
        ASSERT_EQ(::chmod(QFile::encodeName(tree + text("/bin/velquor")).constData(), 04755), 0);
    });
    publishRelease(200, archive);
    installPublished();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(installed + text("/bin/velquor")).constData(), &status), 0);
    // The mask takes in the set-id and sticky bits, 07000, next to the ordinary 0777, so one that
    // survived would show. QFileInfo has no flags for them, hence stat.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// A send under way holds the exchange back, not the download: the verified tree waits for it.
TEST_F(UpdateInstall, ASendThatStartsDuringTheDownloadDelaysOnlyTheExchange) {
    publishRelease(200, releaseArchive(text("200")));
    makeUpdater();
    // The first answer lets the download begin. The other three are given with the verified tree
    // ready: two refusals, then the go-ahead for the exchange.
    QList<bool> answers{true, false, false, true};
    int asked = 0;
    updater->isIdle = [&] {
        ++asked;
        // Past the list the answer is yes, so an extra question can't hang the test; the expected
        // count of four would catch it.
        return answers.isEmpty() ? true : answers.takeFirst();
    };
    runTask(updater->check(false));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(quits, 1);
    expectInstalledBuild(text("200"));
}

TEST_F(UpdateInstall, TheInstallationWaitsUntilNoSendIsUnderWay) {
    clock.setAutoAdvance(false);
    publishRelease(200, releaseArchive(text("200")));
    makeUpdater();
    bool idle = false;
    updater->isIdle = [&] { return idle; };
    Started<void> check(updater->check(false));
    ASSERT_TRUE(waitUntil([&] { return updater->busy; }));
    for (int wait = 0; wait < 3; ++wait) {
        clock.advance(Updater::kIdlePollSeconds);
        runPendingEvents();
    }
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
    idle = true;
    // The change of idle is noticed at the next poll, not at once, so the clock has to move once
    // more.
    clock.advance(Updater::kIdlePollSeconds);
    check.result();
    EXPECT_EQ(quits, 1);
    expectInstalledBuild(text("200"));
}

// A build whose feed is on a port of its own takes its archive from that same port.
TEST_F(UpdateInstall, AFeedOnItsOwnPortUpdatesFromThatPort) {
    const QString origin = text("https://") + text(FakeUpdateServer::kHost) + text(":8443");
    publishRelease(200, releaseArchive(text("200")), QUrl(origin + text(kArchivePath)));
    Updater::Environment chosen = environment();
    // The port must be in both addresses, the archive's in the feed and the feed's in the channel.
    // With just one of them changed, the ports would differ and the download would be refused.
    chosen.channel->feedURL = QUrl(origin + text(FakeUpdateServer::kFeedPath));
    makeUpdater(std::move(chosen));
    runTask(updater->check(true));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(quits, 1);
    expectInstalledBuild(text("200"));
}

// Only folders this updater made go; one that merely shares the name stays with what it holds.
TEST_F(UpdateInstall, CleaningUpTakesOnlyTheUpdatersOwnFolders) {
    const QString apps = root.filePath(text("apps"));
    const QString ours = makeUpdateFolder(apps, 200);
    // What tells the folder as the updater's.
    const QStringList made = QDir(ours).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, in case the marker's name begins with a dot. Exactly one file
    // leaves no doubt which one is the marker.
    ASSERT_EQ(made.size(), 1);
    const QString markerName = made.first();
    writeFile(ours + text("/release.tar.gz"), "left behind", 0600);
    const auto foreignFolder = [&](const char *name) {
        const QString path = apps + u'/' + text(name);
        EXPECT_TRUE(QDir().mkpath(path));
        writeFile(path + text("/keep.txt"), "someone's", 0600);
        return path;
    };
    foreignFolder("velquor-update-notes");
    // A marker counts only as a plain file. Here a symbolic link leads to the real one, and below
    // a folder bears its name; a mere test for existence would accept both.
    ASSERT_TRUE(QFile::link(ours + u'/' + markerName, foreignFolder("velquor-update-linked-marker") + u'/' + markerName));
    ASSERT_TRUE(QDir().mkpath(foreignFolder("velquor-update-marker-folder") + u'/' + markerName));
    removeUpdateFolders(apps);
    EXPECT_EQ(updateFolders(), (QStringList{text("velquor-update-linked-marker"), text("velquor-update-marker-folder"),
                                            text("velquor-update-notes")}));
}

TEST_F(UpdateInstall, AScheduledInstallationThatFailsTellsTheUser) {
    // The feed announces 200 but the tree inside is build 100, so the check finds an update and
    // the installation refuses it. A scheduled check that fails at the feed stays silent; once an
    // installation has begun, its failure is told.
    publishRelease(200, releaseArchive(text("100")));
    makeUpdater();
    runTask(updater->check(false));
    expectFailedWith(text("downloaded build isn't newer"));
}

} // namespace
} // namespace orvane::updatertest
