#pragma once

#include "Platform/Crypto.h"
#include "Platform/UserDefaults.h"
#include "Platform/VirtualClock.h"
#include "Updater/ReleaseManifest.h"
#include "Updater/Signing/ReleaseSigner.h"
#include "Updater/Updater.h"
#include "support/AsyncTestHelpers.h"
#include "support/FakeUpdateServer.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::updatertest {

inline QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// An installed release tree of build 100 signed with a throwaway key, the local update host, and
// an updater over both with a virtual clock; messages, quits and idle questions are recorded.
class UpdaterTest : public ::testing::Test {
protected:
    struct Archive {
        QByteArray bytes;
        QString sha256;
    };

    static constexpr const char *kArchivePath = "/velquor/velquor-2.0.tar.gz";

    TemporaryFolder root;
    ReleaseSigner signer;
    FakeUpdateServer server;
    VirtualClock clock;
    UserDefaults defaults{root.filePath(text("defaults.json"))};
    QString installed;
    QStringList messages;
    int quits = 0;
    std::unique_ptr<Updater> updater;

    void SetUp() override {
        clock.setAutoAdvance(true);
        QDir().mkpath(root.filePath(text("apps")));
        installed = writeTree(text("apps/velquor"), "old program");
        signer.signTree(installed, text("1.0"), text("100"));
    }

    // A tree with a program and a data file, unsigned.
    QString writeTree(const QString &relative, const QByteArray &program) {
        const QString tree = root.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(tree + text("/bin")) && QDir().mkpath(tree + text("/share/velquor")));
        writeFile(tree + text("/bin/velquor"), program, 0755);
        writeFile(tree + text("/share/velquor/notes.txt"), "notes of " + program, 0644);
        return tree;
    }

    static void writeFile(const QString &path, const QByteArray &contents, int mode) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }

    static QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static Archive archiveOf(const QByteArray &bytes) {
        return {bytes, crypto::sha256Hex(bytes)};
    }

    // The archive of a new release tree of `build`, signed by `key` (the maker's by default);
    // `change` may alter the tree after signing.
    Archive releaseArchive(const QString &build, const std::function<void(const QString &)> &change = {},
                           const ReleaseSigner *key = nullptr) {
        const QString tree = writeTree(text("made/") + build + text("/velquor"), "new program " + build.toUtf8());
        (key ? *key : signer).signTree(tree, text("2.0"), build);
        if (change)
            change(tree);
        const QString path = root.filePath(text("made/") + build + text(".tar.gz"));
        ReleaseSigner::packTree(tree, path);
        return archiveOf(readFile(path));
    }

    // Publishes the archive and a signed feed that names it.
    void publishRelease(qint64 feedBuild, const Archive &archive, const QUrl &url = {}) {
        server.publish(text(kArchivePath), archive.bytes);
        publishFeed(ReleaseSigner::feed(text("2.0"), feedBuild, url.isEmpty() ? server.url(text(kArchivePath)) : url,
                                        archive.sha256, archive.bytes.size()));
    }

    void publishFeed(const QByteArray &feed) { server.publishFeed(feed, signer.sign(feed)); }

    Updater::Environment environment(const QString &runningBuild = text("100")) {
        Updater::Environment environment;
        environment.channel = UpdateChannel{server.feedURL(), signer.publicKey(), runningBuild};
        environment.installedTree = installed;
        environment.program = installed + text("/bin/velquor");
        environment.http = &server.client();
        environment.clock = &clock;
        environment.defaults = &defaults;
        environment.downloadPage = text("downloads.velquor.test/linux");
        return environment;
    }

    Updater &makeUpdater(Updater::Environment chosen) {
        updater = std::make_unique<Updater>(std::move(chosen));
        updater->onMessage = [this](QString message) { messages.append(message); };
        updater->requestQuit = [this] { ++quits; };
        return *updater;
    }
    Updater &makeUpdater() { return makeUpdater(environment()); }

    // The installed tree verifies as the given build's, whole.
    void expectInstalledBuild(const QString &build) {
        try {
            EXPECT_EQ(ReleaseManifest::verifyTree(installed, signer.publicKey()).build, build);
        } catch (const UpdateFailure &failure) {
            ADD_FAILURE() << "the installed tree does not verify: " << failure.message().toStdString();
        }
    }

    // Update folders left beside the installed tree.
    QStringList updateFolders() const {
        return QDir(root.filePath(text("apps"))).entryList({text("velquor-update-*")}, QDir::Dirs | QDir::Hidden);
    }
};

} // namespace orvane::updatertest
