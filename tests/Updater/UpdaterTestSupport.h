#pragma once

#include "Platform/Clock.h"
#include "Platform/Crypto.h"
#include "Platform/HttpClient.h"
#include "Platform/UserDefaults.h"
#include "Platform/VirtualClock.h"
#include "Updater/ReleaseManifest.h"
#include "Updater/Signing/ReleaseSigner.h"
#include "Updater/Updater.h"
#include "support/AsyncTestHelpers.h"
#include "support/FakeUpdateServer.h"
#include "support/TemporaryFolder.h"
#include "support/TestNetwork.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane::updatertest {

inline QString text(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// What the updater logs while it lives.
class UpdaterLog final {
public:
    UpdaterLog() {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &line) {
            if (context.category == std::string_view("com.tamsel.orvane.updater"))
                s_lines.append(line);
        });
    }
    ~UpdaterLog() { qInstallMessageHandler(m_previous); }
    UpdaterLog(const UpdaterLog &) = delete;
    UpdaterLog &operator=(const UpdaterLog &) = delete;

    // Whether some line holds `part`.
    [[nodiscard]] bool has(const QString &part) const {
        return std::any_of(s_lines.begin(), s_lines.end(), [&](const QString &line) { return line.contains(part); });
    }
    [[nodiscard]] QString all() const { return s_lines.join(u'\n'); }
    void clear() { s_lines.clear(); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// An installed release tree of build 100 signed with a throwaway key, the local update host, and
// an updater over both with a virtual clock; messages, quits and idle questions are recorded.
class UpdaterTest : public ::testing::Test {
protected:
    struct Archive {
        QByteArray bytes;
        QString sha256;
    };

    static constexpr const char *kArchivePath = "/velquor/velquor-2.0.tar.gz";

    UpdaterLog log;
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

    // A tree with a program that prints `program` and its arguments, and a data file; unsigned.
    QString writeTree(const QString &relative, const QByteArray &program) {
        const QString tree = root.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(tree + text("/bin")) && QDir().mkpath(tree + text("/share/velquor")));
        writeFile(tree + text("/bin/velquor"), "#!/bin/sh\necho '" + program + "' \"$@\"\n", 0755);
        writeFile(tree + text("/share/velquor/notes.txt"), "notes of " + program, 0644);
        return tree;
    }

    // What the tree's program prints when started; empty when it cannot start.
    static QString startProgram(const QString &tree) {
        QProcess program;
        program.start(tree + text("/bin/velquor"), {});
        if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
            return {};
        return QString::fromUtf8(program.readAllStandardOutput()).trimmed();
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
    // `change` may alter the tree after signing, `prepare` before.
    Archive releaseArchive(const QString &build, const std::function<void(const QString &)> &change = {},
                           const ReleaseSigner *key = nullptr, const std::function<void(const QString &)> &prepare = {}) {
        const QString tree = writeTree(text("made/") + build + text("/velquor"), "new program " + build.toUtf8());
        if (prepare)
            prepare(tree);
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

    // What a child that runs an UpdaterInChild needs to reach this test's update host and tree.
    QHash<QString, QString> childEnvironment() {
        return {{text("VELQUOR_TEST_TREE"), installed},
                {text("VELQUOR_TEST_PORT"), QString::number(server.server().port())},
                {text("VELQUOR_TEST_KEY"), QString::fromLatin1(signer.publicKey().toHex())},
                {text("VELQUOR_TEST_AUTHORITY"), QString::fromLatin1(TestCertificateAuthority::shared().certificate().toPem())}};
    }
};

// In a child process: an updater of build 100 over the tree and the update host of the parent's
// childEnvironment(), as the running application has it.
struct UpdaterInChild {
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    QString tree = variables.value(text("VELQUOR_TEST_TREE"));
    TestNetwork network{QSslCertificate(variables.value(text("VELQUOR_TEST_AUTHORITY")).toLatin1(), QSsl::Pem)};
    HttpClient http{&network};
    UserDefaults defaults{tree + text(".defaults.json")};
    std::unique_ptr<Updater> updater;

    UpdaterInChild() {
        network.route(text(FakeUpdateServer::kHost), variables.value(text("VELQUOR_TEST_PORT")).toUShort());
        Updater::Environment environment;
        environment.channel = UpdateChannel{QUrl(text("https://") + text(FakeUpdateServer::kHost) + text(FakeUpdateServer::kFeedPath)),
                                            QByteArray::fromHex(variables.value(text("VELQUOR_TEST_KEY")).toLatin1()),
                                            text("100")};
        environment.installedTree = tree;
        environment.program = tree + text("/bin/velquor");
        environment.http = &http;
        environment.clock = &Clock::system();
        environment.defaults = &defaults;
        updater = std::make_unique<Updater>(environment);
        updater->onMessage = [](QString message) { QTextStream(stderr) << message << '\n'; };
    }
};

} // namespace orvane::updatertest
