/*
 * Runs the avatar photo cache against a local HTTPS server standing in for the avatar host, with a
 * clock that the tests move by hand. Requests go from the cache through the HTTP client and the
 * routed test network to the server, whose record shows what was really downloaded. A gate holds
 * responses back, so a test can look at the cache while loads are in flight and then release them.
 * The tests cover which addresses and responses are accepted, sharing of one download, the rest
 * after a failure, change of account and the limits on parallel work.
 */
#include "App/Widgets/AppAvatarPhotoCache.h"

#include "Platform/HttpClient.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/TestNetwork.h"

#include <QBuffer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The server answers for this host and the cache allows it, so addresses built from it get as far
// as a request.
const QString kHost = QStringLiteral("lh3.googleusercontent.com");

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A picture followed by padding up to `size` bytes, which the reader ignores.
QByteArray paddedPng(qint64 size) {
    QByteArray bytes = png(300, 200);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// An empty type still sends the Content-Type header, with nothing in it; the "/untyped" case
// relies on that.
HttpsTestServer::Response photo(const QByteArray &body, const QByteArray &type = "image/png") {
    HttpsTestServer::Response response;
    response.headers = {{"Content-Type", type}};
    response.body = body;
    return response;
}

QUrl at(const QString &path) {
    return QUrl(QStringLiteral("https://") + kHost + path);
}

class AvatarPhotoCacheTest : public ::testing::Test {
protected:
    // The order of these members matters: the client points at the network and the cache at the
    // client and the clock. Members are destroyed in reverse, so the cache goes before everything
    // it uses.
    HttpsTestServer server{{kHost}};
    TestNetwork network;
    HttpClient http{&network};
    VirtualClock clock{Timestamp::systemNow()};
    AppAvatarPhotoCache cache{&http, clock, GoogleEndpoints{}};

    AvatarPhotoCacheTest() {
        // Time moves only through clock.advance(), so a test decides exactly when the rest after a
        // failure is over.
        clock.setAutoAdvance(false);
        network.route(server);
    }
    // Waits for the whole load, so it can't be used while its own response is held; those tests
    // keep a Started task instead.
    std::optional<QImage> image(const QUrl &url) { return runTask(cache.image(url)); }
    qsizetype requestsFor(const QString &path) const { return server.requests("GET", path).size(); }
};

TEST_F(AvatarPhotoCacheTest, OnlyPlainHttpsToTheAvatarHostsIsAllowed) {
    struct Case {
        const char *url;
        bool allowed;
    };
    // The host is compared without regard to case. Any name under googleusercontent.com passes,
    // but the match needs a dot before it, so "evilgoogleusercontent.com" fails. For
    // lh3.google.com a further label in front is refused. Port 443 may be written out; another
    // port, a user name or a password alone is enough to refuse.
    for (const Case &c : {Case{"https://lh3.googleusercontent.com/a/photo", true},
                          Case{"https://googleusercontent.com/a", true},
                          Case{"https://LH5.GoogleUserContent.COM/a", true},
                          Case{"https://lh3.googleusercontent.com:443/a", true},
                          Case{"https://lh3.google.com/a", true},
                          Case{"http://lh3.googleusercontent.com/a", false},
                          Case{"https://user@lh3.googleusercontent.com/a", false},
                          Case{"https://:secret@lh3.googleusercontent.com/a", false},
                          Case{"https://lh3.googleusercontent.com:8443/a", false},
                          Case{"https://evilgoogleusercontent.com/a", false},
                          Case{"https://googleusercontent.com.example.com/a", false},
                          Case{"https://x.lh3.google.com/a", false},
                          Case{"https://example.com/a", false},
                          Case{"file:///etc/passwd", false}}) {
        EXPECT_EQ(cache.isAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }
    // Refusal comes before any network work: the caller gets no image, the failure table stays
    // empty and the server sees nothing.
    EXPECT_EQ(image(QUrl("http://lh3.googleusercontent.com/a")), std::nullopt);
    EXPECT_EQ(cache.failureCount(), 0) << "a refused address is not recorded";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AvatarPhotoCacheTest, AvatarsOfOneAddressShareOneDownloadOfASmallPicture) {
    const Gate held;
    // The held response keeps the download open while the three calls below ask for the same
    // address. Had it finished early, the later calls could be answered from the cache and prove
    // nothing about sharing.
    server.enqueue("GET", "/a/photo", photo(png(300, 200)).heldAt(held));
    QSignalSpy loaded(&cache, &AvatarPhotoSource::photoLoaded);

    EXPECT_EQ(cache.photo(at("/a/photo")), std::nullopt) << "asked at paint, it starts loading";
    // This call joins the load that photo() began, and its result arrives with that load.
    Started<std::optional<QImage>> second(cache.image(at("/a/photo")));
    EXPECT_EQ(cache.photo(at("/a/photo")), std::nullopt);
    held.open();
    const std::optional<QImage> shown = second.result();
    ASSERT_TRUE(shown);
    // The longer side is reduced to 128 and the other follows: 200 * 128 / 300 = 85.3, so 85.
    EXPECT_EQ(shown->size(), QSize(128, 85));
    EXPECT_EQ(requestsFor("/a/photo"), 1);
    // The signal may come after the waiting task has its result, so it is waited for and not read
    // at once.
    ASSERT_TRUE(waitUntil([&loaded] { return loaded.count() == 1; }));
    EXPECT_EQ(loaded.first().first().toUrl(), at("/a/photo"));
    EXPECT_EQ(cache.photo(at("/a/photo"))->size(), QSize(128, 85));
    EXPECT_EQ(cache.pendingCount(), 0);
}

TEST_F(AvatarPhotoCacheTest, OnlyAnImageOfAtMostTwoMillionBytesIsAccepted) {
    // The body is a tiny valid picture, so nothing but the declared length, one byte over the
    // limit, can cause the refusal.
    HttpsTestServer::Response declaredTooLong = photo(png(40, 40));
    declaredTooLong.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("2000001")));
    HttpsTestServer::Response redirect = photo(png(40, 40));
    redirect.status = 302;
    // The target is an address that gives a good picture, so following the redirect would show up
    // as a second request for "/exact".
    redirect.headers.append(qMakePair(QByteArray("Location"), at("/exact").toString().toUtf8()));
    HttpsTestServer::Response missing = photo(png(40, 40));
    missing.status = 404;
    struct Case {
        const char *path;
        HttpsTestServer::Response response;
        bool accepted;
    };
    // Most refused cases carry a readable picture and differ from a good response in a single
    // point: length, status or type. "/garbage" is the reverse, a proper type with a body that
    // can't be decoded. "/exact" sits on the limit itself and must pass.
    for (const Case &c : {Case{"/exact", photo(paddedPng(2'000'000)), true},
                          Case{"/one-more", photo(paddedPng(2'000'001)), false},
                          Case{"/declared", declaredTooLong, false},
                          Case{"/redirect", redirect, false},
                          Case{"/missing", missing, false},
                          Case{"/html", photo(png(40, 40), "text/html"), false},
                          Case{"/untyped", photo(png(40, 40), ""), false},
                          Case{"/garbage", photo("not a picture at all"), false}}) {
        server.enqueue("GET", QString::fromLatin1(c.path), c.response);
        EXPECT_EQ(image(at(QString::fromLatin1(c.path))).has_value(), c.accepted) << c.path;
    }
    EXPECT_EQ(requestsFor("/exact"), 1) << "the redirect was not followed";
    // Eight cases less the one accepted. Each refused response is recorded as a failure of its
    // address, whatever the reason.
    EXPECT_EQ(cache.failureCount(), 7);
    EXPECT_EQ(cache.cachedCount(), 1);
}

TEST_F(AvatarPhotoCacheTest, AFailedAddressRestsForSixtySecondsAndTheTableEmptiesWhenFull) {
    // Any path without a queued response now gets text, which the cache refuses, so every such
    // load fails.
    server.setDefaultResponse(photo("nope", "text/plain"));
    EXPECT_EQ(image(at("/a")), std::nullopt);
    // After 59 seconds the failure still holds: neither image() nor photo() sends a new request.
    clock.advance(59);
    EXPECT_EQ(image(at("/a")), std::nullopt);
    EXPECT_EQ(cache.photo(at("/a")), std::nullopt);
    EXPECT_EQ(requestsFor("/a"), 1);
    // 59 + 2 = 61 seconds, past the rest of sixty, so the next call asks the server again and gets
    // the queued picture.
    clock.advance(2);
    server.enqueue("GET", "/a", photo(png(40, 40)));
    EXPECT_TRUE(image(at("/a")));
    EXPECT_EQ(requestsFor("/a"), 2);

    // "/a" keeps its old failure: the cache answers first now.
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(image(at(QStringLiteral("/failing/%1").arg(i))), std::nullopt);
    // The old failure of "/a" and 255 new ones make 256, which the table still holds.
    EXPECT_EQ(cache.failureCount(), 256);
    EXPECT_EQ(image(at("/failing/last")), std::nullopt);
    // The 257th failure finds the table full. It is emptied first, and just the new entry remains.
    EXPECT_EQ(cache.failureCount(), 1);
}

TEST_F(AvatarPhotoCacheTest, AnotherAccountDropsEverythingAndOldLoadsEndWithoutEffect) {
    cache.setAccount(QStringLiteral("users/1"));
    server.enqueue("GET", "/kept", photo(png(40, 40)));
    ASSERT_TRUE(image(at("/kept")));
    // Setting the account that is already set must leave the cache alone, or a repeated update
    // would throw away loaded photos.
    cache.setAccount(QStringLiteral("users/1"));
    EXPECT_EQ(cache.cachedCount(), 1) << "the same account changes nothing";

    const Gate held;
    server.enqueue("GET", "/slow", photo(png(40, 40)).heldAt(held));
    server.enqueue("GET", "/failing", photo("nope", "text/plain").heldAt(held));
    Started<std::optional<QImage>> slow(cache.image(at("/slow")));
    Started<std::optional<QImage>> failing(cache.image(at("/failing")));
    // "/kept" and the two held requests make three. Both loads must have reached the server before
    // the account changes, otherwise the test would cover loads that had not begun.
    ASSERT_TRUE(waitUntil([this] { return server.requests().size() == 3; }));

    cache.setAccount(QStringLiteral("users/2"));
    // Pending loads are forgotten at once, without waiting for their responses.
    EXPECT_EQ(cache.pendingCount(), 0);
    EXPECT_EQ(cache.cachedCount(), 0);
    // The responses arrive after the switch, one good and one bad. Both callers get no image, and
    // neither the cache nor the failure table may take an entry from the former account.
    held.open();
    EXPECT_EQ(slow.result(), std::nullopt);
    EXPECT_EQ(failing.result(), std::nullopt);
    // Gives late work a chance to run, so a delayed write into the cache would be seen by the
    // checks below.
    runPendingEvents();
    EXPECT_EQ(cache.cachedCount(), 0);
    EXPECT_EQ(cache.failureCount(), 0);
    // The abandoned downloads must give back their places, or later loads would find fewer than
    // four.
    EXPECT_EQ(cache.gate().active(), 0);
}

TEST_F(AvatarPhotoCacheTest, FourDownloadAtOnceAndPastSixtyFourPendingNothingIsStarted) {
    const Gate held;
    // The handler keeps its own copy of the gate, yet held.open() below releases its responses:
    // copies share one state.
    server.setHandler("GET", "/", [held](const HttpsTestServer::RecordedRequest &) {
        return photo(png(20, 20)).heldAt(held);
    }, HttpsTestServer::Match::prefix);
    std::vector<std::unique_ptr<Started<std::optional<QImage>>>> loads;
    for (int i = 0; i < 64; ++i)
        loads.push_back(std::make_unique<Started<std::optional<QImage>>>(cache.image(at(QStringLiteral("/p/%1").arg(i)))));
    ASSERT_TRUE(waitUntil([this] { return server.requests().size() == 4; }));
    // Reaching four does not prove a limit of four. A fifth request would have its chance to
    // arrive here before the count is checked again.
    runPendingEvents();
    EXPECT_EQ(server.requests().size(), 4);
    // 64 loads less the 4 downloading leave 60 waiting for a place.
    EXPECT_EQ(cache.gate().waiting(), 60);
    // With 64 pending, the 65th load ends at once with no image. It is not recorded as a failure,
    // so the address need not rest before it is asked for again.
    EXPECT_EQ(image(at("/p/extra")), std::nullopt);
    EXPECT_EQ(cache.failureCount(), 0) << "too busy is no failure";

    held.open();
    for (const auto &load : loads)
        EXPECT_TRUE(load->result());
    // All 64 waiting loads were served in turn, and "/p/extra" sent no request.
    EXPECT_EQ(server.requests().size(), 64);
}

} // namespace
} // namespace orvane
