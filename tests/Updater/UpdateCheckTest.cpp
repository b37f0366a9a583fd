/*
 * Tests how an update is looked for and when it may go ahead. The first tests run tables through
 * plain rules: build numbers, sends under way, download addresses. The fixture tests publish a
 * feed and its signature on a fake server, build an updater over an installed tree and run
 * check(), with false for the schedule and true for the user. The outcome is read from state the
 * fixture shares (messages, log, quits, the server's request counts) and from the updater's own
 * available and busy. What a test serves or signs has to be in place before its check runs.
 */
#include "UpdaterTestSupport.h"

#include "Updater/BuildNumber.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvane::updatertest {
namespace {

using Response = FakeUpdateServer::Response;

class UpdateCheck : public UpdaterTest {};

// A body in chunks, so that its length is known only at its end.
QByteArray chunked(const QByteArray &body) {
    // Each chunk is its length in hexadecimal, a line break, the bytes and another line break. A
    // body of 70000 bytes becomes a chunk headed 10000 (65536 bytes) and one headed 1170 (4464
    // bytes); the chunk of length zero ends it.
    QByteArray framed;
    for (qsizetype at = 0; at < body.size(); at += 1 << 16) {
        const QByteArray part = body.mid(at, 1 << 16);
        framed += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

TEST(BuildNumbers, OnlyAWholeDecimalIntegerCounts) {
    // Text that isn't a number gives 0, the same as "0" itself. Both limits of qint64 still count,
    // and one past the upper limit gives 0 instead of wrapping. The lower limit comes from
    // numeric_limits because its digits without the sign don't fit a qint64. The last input has
    // digits outside ASCII.
    const std::pair<const char *, qint64> cases[] = {
        {"412", 412}, {"+7", 7}, {"-3", -3}, {"0", 0}, {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()}, {"9223372036854775808", 0}, {"1.2", 0},
        {"", 0}, {"+", 0}, {" 12", 0}, {"12 ", 0}, {"0x10", 0}, {"١٢", 0}};
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(parseBuildNumber(text(input)), expected) << input;
}

// Intents that are confirmed, failed or ambiguous are settled and hold nothing back; prepared,
// uploading and posting ones do, and one of them among settled ones is enough. A send in flight
// decides alone, even with an empty list.
TEST(SendsAreIdle, OnlySendsUnderWayHoldAnUpdateBack) {
    using State = SendIntent::State;
    const auto intent = [](State state) {
        return SendIntent(QUuid::createUuid(), ComposeTarget{text("users/1"), text("spaces/A"), std::nullopt}, text("hi"),
                          std::nullopt, std::nullopt, Timestamp{700'000'000}, std::nullopt, state);
    };
    const std::tuple<bool, QList<State>, bool> cases[] = {
        {false, {}, true},
        {true, {}, false},
        {false, {State::confirmed, State::failed, State::ambiguous}, true},
        {false, {State::failed, State::prepared}, false},
        {false, {State::uploading}, false},
        {false, {State::posting, State::confirmed}, false},
        {true, {State::failed}, false},
    };
    for (const auto &[inFlight, states, idle] : cases) {
        QList<SendIntent> pending;
        for (const State state : states)
            pending.append(intent(state));
        EXPECT_EQ(Updater::sendsAreIdle(inFlight, pending), idle) << inFlight << " " << states.size();
    }
}

TEST(ReleaseAddresses, OnlyHttpsOnTheFeedsHostAndPort) {
    const char *feed = "https://updates.velquor.test/velquor/latest.json";
    const char *feedOnAPort = "https://updates.velquor.test:8443/velquor/latest.json";
    // Port 443 is the default of https, so writing it out changes nothing. The host that merely
    // begins with the feed's host would pass a comparison of prefixes. With the feed on 8443, an
    // address without a port means 443 and is refused.
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"https://updates.velquor.test/velquor/velquor-2.0.tar.gz", feed, true},
        {"http://updates.velquor.test/velquor/velquor-2.0.tar.gz", feed, false},
        {"https://elsewhere.test/velquor/velquor-2.0.tar.gz", feed, false},
        {"https://updates.velquor.test.elsewhere.test/velquor-2.0.tar.gz", feed, false},
        {"https://updates.velquor.test:8443/velquor/velquor-2.0.tar.gz", feed, false},
        {"https://updates.velquor.test:443/velquor/velquor-2.0.tar.gz", feed, true},
        {"https://someone@updates.velquor.test/velquor/velquor-2.0.tar.gz", feed, false},
        {"file:///tmp/velquor-2.0.tar.gz", feed, false},
        {"ftp://updates.velquor.test/velquor-2.0.tar.gz", feed, false},
        {"https://updates.velquor.test:8443/velquor/velquor-2.0.tar.gz", feedOnAPort, true},
        {"https://updates.velquor.test/velquor/velquor-2.0.tar.gz", feedOnAPort, false},
        {"https://updates.velquor.test:8444/velquor/velquor-2.0.tar.gz", feedOnAPort, false},
        {"https://elsewhere.test:8443/velquor/velquor-2.0.tar.gz", feedOnAPort, false},
    };
    for (const auto &[url, feedURL, trusted] : cases)
        EXPECT_EQ(UpdateRelease::isTrustedDownload(QUrl(text(url)), QUrl(text(feedURL))), trusted) << url << " " << feedURL;
}

// Every way a feed can fail is the same for the user, and silent for the schedule.
TEST_F(UpdateCheck, AFeedThatFailsIsReportedOnlyWhenAsked) {
    const Archive archive = releaseArchive(text("200"));
    // A feed that would pass as it stands, so that a case fails for what it changes. It is kept as
    // bytes because the signature covers the exact bytes, not the meaning of the JSON.
    const QByteArray good = ReleaseSigner::feed(text("2.0"), 200, server.url(text(kArchivePath)), archive.sha256,
                                                archive.bytes.size());
    const ReleaseSigner stranger;
    const auto feedPath = text(FakeUpdateServer::kFeedPath);
    const auto signaturePath = feedPath + text(".sig");
    // Signed and well formed, but past the size any feed of ours has.
    QJsonObject padded = QJsonDocument::fromJson(good).object();
    // The notes alone fill the limit of 1048576 bytes, so the quotes and the other fields push the
    // document past it.
    padded.insert(text("notes"), QString(Updater::kLargestFeedBytes, u'x'));
    const QByteArray oversized = QJsonDocument(padded).toJson(QJsonDocument::Compact);
    struct Case {
        const char *name;
        std::function<void()> serve;
        // What the log gives as the reason.
        const char *logged;
    };
    const Case cases[] = {
        {"signed by another key", [&] { server.publishFeed(good, stranger.sign(good)); },
         "the feed isn't signed by Velquor's developer"},
        {"signature of another feed", [&] { server.publishFeed(good, signer.sign(good + " ")); },
         "the feed isn't signed by Velquor's developer"},
        {"no signature", [&] {
             server.publish(feedPath, good);
             server.publish(signaturePath, Response::json(404, QByteArray(R"({"error":"not found"})")));
         }, "the feed's host answered HTTP 200 and 404"},
        {"404 with a signed JSON body", [&] {
             const QByteArray body = R"({"error":"not found"})";
             server.publish(feedPath, Response::json(404, body));
             server.publish(signaturePath, signer.sign(body));
         }, "the feed's host answered HTTP 404 and 200"},
        {"redirect", [&] {
             // The redirect's own body is the good feed, and its signature fits. A client that
             // followed the redirect, or read the body whatever the status, would not give this
             // reason.
             server.publish(feedPath, Response{Response::Kind::answer, 302,
                                               {{"Location", server.url(text("/elsewhere.json")).toEncoded()}}, good});
             server.publish(signaturePath, signer.sign(good));
         }, "the feed's host answered HTTP 302 and 200"},
        {"no sha256", [&] { publishFeed(R"({"version":"2.0","build":200,"url":"https://updates.velquor.test/a","size":5})"); },
         "the feed couldn't be read"},
        {"build as a string", [&] {
             publishFeed(QByteArray(R"({"version":"2.0","build":"200","url":"https://updates.velquor.test/a","size":5,"sha256":")") +
                         archive.sha256.toLatin1() + "\"}");
         }, "the feed couldn't be read"},
        {"not JSON", [&] { publishFeed("<html>maintenance</html>"); }, "the feed couldn't be read"},
        {"connection dropped", [&] { server.publish(feedPath, Response::dropConnection()); }, "The check failed:"},
        {"a signed feed past 1 MiB", [&] { publishFeed(oversized); }, "/velquor/latest.json is larger than 1048576 bytes"},
        {"a signature past 1 MiB", [&] {
             server.publishFeed(good, signer.sign(good) + QByteArray(Updater::kLargestFeedBytes, '\0'));
         }, "/velquor/latest.json.sig is larger than 1048576 bytes"},
        {"a feed past 1 MiB sent without its length", [&] {
             // Without a Content-Length the size can't be refused up front; the limit has to count
             // the bytes as they arrive.
             server.publish(feedPath, Response{Response::Kind::answer, 200, {{"Transfer-Encoding", "chunked"}},
                                               chunked(oversized)});
             server.publish(signaturePath, signer.sign(oversized));
         }, "/velquor/latest.json is larger than 1048576 bytes"},
    };
    // The cases share one server and run in order. The dropped connection publishes only the
    // feed's path, so the signature served by the case before it is still there, and the failure
    // must come from the connection.
    for (const Case &failing : cases) {
        SCOPED_TRACE(failing.name);
        failing.serve();
        makeUpdater();
        runTask(updater->check(false));
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(log.has(text(failing.logged))) << log.all().toStdString();
        runTask(updater->check(true));
        EXPECT_EQ(messages, QStringList{text("Couldn't check for updates.")});
        EXPECT_FALSE(updater->available.has_value());
        EXPECT_FALSE(updater->busy);
        EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
        // Messages and log belong to the fixture and outlast the updater of this pass. Left over,
        // they would break the next case's check for silence or answer for its reason.
        messages.clear();
        log.clear();
    }
}

TEST_F(UpdateCheck, AFeedOfTheRunningBuildSaysUpToDateAndClearsWhatWasFound) {
    const Archive archive = releaseArchive(text("200"));
    publishRelease(200, archive);
    // The tree's signed number and the program's both say 200, as after a finished update. An
    // equal build isn't newer, so there is nothing to install.
    signer.signTree(installed, text("2.0"), text("200"));
    makeUpdater(environment(text("200")));
    // Set by hand, as if an earlier check had found it. Build 150 is older than the running 200
    // and has to go even when nobody asked.
    updater->available = UpdateRelease{text("1.9"), 150, server.url(text("/x")), archive.sha256, 1};
    runTask(updater->check(false));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(updater->available.has_value());
    runTask(updater->check(true));
    EXPECT_EQ(messages, QStringList{text("Velquor is up to date.")});
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
}

TEST_F(UpdateCheck, ADottedRunningBuildCountsAsZero) {
    const Archive archive = releaseArchive(text("1"));
    publishRelease(1, archive);
    signer.signTree(installed, text("1.2"), text("1.2"));
    makeUpdater(environment(text("1.2")));
    EXPECT_TRUE(runTask(updater->canUpdate()));
    EXPECT_EQ(updater->currentBuild(), 0);
    defaults.setBool(text("autoUpdate"), false);
    runTask(updater->check(false));
    ASSERT_TRUE(updater->available.has_value());
    EXPECT_EQ(updater->available->build, 1);
}

// A program compiled with another number than its tree was signed with: the signed one counts, or
// a release would install itself again at every start.
TEST_F(UpdateCheck, TheRunningBuildIsTheOneItsTreeIsSignedAs) {
    publishRelease(101, releaseArchive(text("101")));
    signer.signTree(installed, text("1.0"), text("101"));
    // The feed offers 101, the program says 100 and the tree 101. Going by the program, 101 > 100
    // would install the release; going by the tree, it is up to date.
    makeUpdater(environment(text("100")));
    runTask(updater->check(true));
    EXPECT_EQ(updater->currentBuild(), 101);
    EXPECT_EQ(messages, QStringList{text("Velquor is up to date.")});
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
    EXPECT_TRUE(log.has(text("built as build 100 but its tree is signed as build 101"))) << log.all().toStdString();
}

TEST_F(UpdateCheck, WithAutomaticUpdatesOffOnlyTheUserInstalls) {
    const Archive archive = releaseArchive(text("200"));
    publishRelease(200, archive);
    defaults.setBool(text("autoUpdate"), false);
    makeUpdater();
    EXPECT_FALSE(updater->autoUpdate());
    runTask(updater->check(false));
    ASSERT_TRUE(updater->available.has_value());
    EXPECT_EQ(updater->available->build, 200);
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
    EXPECT_TRUE(messages.isEmpty());
    runTask(updater->check(true));
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdateCheck, AutomaticUpdatesAreOnUnlessTheSettingHoldsFalse) {
    makeUpdater();
    EXPECT_TRUE(updater->autoUpdate());
    // The string "no" isn't a stored false, so it leaves updates on just as a missing value does.
    defaults.setString(text("autoUpdate"), text("no"));
    EXPECT_TRUE(updater->autoUpdate());
    defaults.setBool(text("autoUpdate"), true);
    EXPECT_TRUE(updater->autoUpdate());
}

// Builds that cannot swap their tree never ask the update host and send the user to the download page.
TEST_F(UpdateCheck, ABuildThatCannotUpdateItselfShowsTheDownloadPage) {
    const Archive archive = releaseArchive(text("200"));
    publishRelease(200, archive);
    const std::pair<const char *, std::function<Updater::Environment()>> cases[] = {
        {"no channel", [&] {
             auto chosen = environment();
             chosen.channel.reset();
             return chosen;
         }},
        {"a tree file changed", [&] {
             writeFile(installed + text("/share/velquor/notes.txt"), "edited", 0644);
             return environment();
         }},
        {"a file added to the tree", [&] {
             writeFile(installed + text("/share/velquor/extra.txt"), "extra", 0644);
             return environment();
         }},
        {"a folder of the tree others may write", [&] {
             EXPECT_EQ(::chmod(QFile::encodeName(installed + text("/share")).constData(), 0777), 0);
             return environment();
         }},
        {"no manifest", [&] {
             QFile::remove(installed + text("/velquor-release.json"));
             return environment();
         }},
        {"the program outside the tree", [&] {
             auto chosen = environment();
             chosen.program = root.filePath(text("velquor"));
             return chosen;
         }},
        {"a packaged install", [&] {
             auto chosen = environment();
             chosen.installedTree = text("/usr/lib/velquor");
             chosen.program = text("/usr/lib/velquor/bin/velquor");
             return chosen;
         }},
        {"a folder we may not write", [&] {
             // This is the folder around the tree, where an update puts its own folder. Mode 0500
             // lets it be read and entered but not written.
             EXPECT_EQ(::chmod(QFile::encodeName(root.filePath(text("apps"))).constData(), 0500), 0);
             return environment();
         }},
    };
    for (const auto &[name, chosen] : cases) {
        SCOPED_TRACE(name);
        // Permissions do not bind the superuser.
        if (::geteuid() == 0 && std::string_view(name) == "a folder we may not write")
            continue;
        // gtest runs SetUp once per test, and the pass before removed the installed tree, so it is
        // set up again here. chosen() may edit that tree and has to come after.
        SetUp();
        makeUpdater(chosen());
        EXPECT_FALSE(runTask(updater->canUpdate()));
        updater->schedule();
        clock.advance(Updater::kCheckIntervalSeconds * 2.0);
        runPendingEvents();
        EXPECT_TRUE(messages.isEmpty());
        runTask(updater->check(true));
        EXPECT_EQ(messages, QStringList{text("This build doesn't update itself. Download the latest Velquor from "
                                             "downloads.velquor.test/linux.")});
        EXPECT_TRUE(server.server().requests().isEmpty());
        messages.clear();
        ::chmod(QFile::encodeName(root.filePath(text("apps"))).constData(), 0700);
        QDir(installed).removeRecursively();
    }
}

TEST_F(UpdateCheck, TheScheduleChecksAfterTwentySecondsThenEverySevenDays) {
    clock.setAutoAdvance(false);
    publishRelease(200, releaseArchive(text("200")));
    // Each check then ends by noting the release, and installs nothing.
    defaults.setBool(text("autoUpdate"), false);
    makeUpdater();
    EXPECT_TRUE(runTask(updater->canUpdate()));
    int checks = 0;
    // True once per finished check: it takes the release the check noted and clears it, so that
    // the next one can be seen.
    const auto checked = [&] {
        if (!updater->available)
            return false;
        ++checks;
        updater->available.reset();
        return true;
    };
    updater->schedule();
    // The second call must not start a second round of checks; the feed would then be asked more
    // than the three times counted at the end.
    updater->schedule();
    runPendingEvents();
    clock.advance(19);
    runPendingEvents();
    EXPECT_FALSE(checked());
    clock.advance(1);
    ASSERT_TRUE(waitUntil(checked));
    // The interval runs from schedule(), not from the first check: 20 seconds have passed, and 20
    // + (interval - 21) is one second short of it.
    clock.advance(Updater::kCheckIntervalSeconds - 21);
    runPendingEvents();
    EXPECT_FALSE(checked());
    clock.advance(1);
    ASSERT_TRUE(waitUntil(checked));
    clock.advance(Updater::kCheckIntervalSeconds);
    ASSERT_TRUE(waitUntil(checked));
    runPendingEvents();
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(server.requestCount(text(FakeUpdateServer::kFeedPath)), 3);
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 0);
    EXPECT_TRUE(messages.isEmpty());
}

// Two checks that both waited for the feed find the same release: one installation, one download.
TEST_F(UpdateCheck, TwoChecksHeldAtTheFeedInstallOnce) {
    const Archive archive = releaseArchive(text("200"));
    publishRelease(200, archive);
    Gate feed;
    // publishRelease has already published a signature, and only the feed's response is replaced
    // below, so these bytes must equal the signed ones.
    const QByteArray body = ReleaseSigner::feed(text("2.0"), 200, server.url(text(kArchivePath)), archive.sha256,
                                                archive.bytes.size());
    server.publish(text(FakeUpdateServer::kFeedPath), Response{Response::Kind::answer, 200, {}, body}.heldAt(feed));
    makeUpdater();
    Started<void> first(updater->check(false));
    Started<void> second(updater->check(true));
    // Both requests have to be at the server before the gate opens, or the first check could
    // finish before the second has begun and nothing would overlap.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(text(FakeUpdateServer::kFeedPath)) == 2; }));
    feed.open();
    first.result();
    second.result();
    // The check that comes second to the release drops out without a message, even if it is the
    // user's.
    EXPECT_EQ(server.requestCount(text(kArchivePath)), 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(messages.isEmpty());
    expectInstalledBuild(text("200"));
}

TEST_F(UpdateCheck, AUserCheckDuringAnInstallationDoesNothing) {
    const Archive archive = releaseArchive(text("200"));
    publishRelease(200, archive);
    makeUpdater();
    bool idle = false;
    // Not idle for now, so the installation stays waiting with busy set, and the user's check
    // meets it there.
    updater->isIdle = [&] { return idle; };
    Started<void> installing(updater->check(false));
    ASSERT_TRUE(waitUntil([&] { return updater->busy; }));
    const auto feedRequests = server.requestCount(text(FakeUpdateServer::kFeedPath));
    runTask(updater->check(true));
    EXPECT_EQ(server.requestCount(text(FakeUpdateServer::kFeedPath)), feedRequests);
    EXPECT_TRUE(messages.isEmpty());
    idle = true;
    installing.result();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace orvane::updatertest
