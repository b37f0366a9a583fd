/*
 * Exercises whole exchanges of the HTTP client against a local HTTPS server that records requests
 * and plays back prepared answers. Error statuses and redirects come back as responses; exceptions
 * stand for transport failures, cancellation, oversized bodies and unusable arguments or
 * destinations. A transport error also tells whether the request may have reached the server,
 * which matters to a caller who thinks of repeating a write. Downloads put the body in a new file,
 * which a failed transfer must not leave behind. The shared client runs in a child process,
 * because what counts there is how the process ends.
 */
#include "HttpClientTestSupport.h"

#include "support/AsyncTestHelpers.h"
#include "support/ChildProcess.h"
#include "support/TestBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

using namespace orvane;
using Response = HttpsTestServer::Response;
using Kind = HttpTransportError::Kind;

namespace {

// A stream that has no size and hands out its bytes a piece at a time, like a pipe.
class TrickleDevice final : public QIODevice {
public:
    explicit TrickleDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The base class adds what it has already taken from readData into its own buffer.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maximum) override {
        // For a sequential device -1 means that nothing more will come, whereas 0 would mean no
        // data yet.
        if (m_offset == m_bytes.size())
            return -1;
        // A piece is the smallest of what the caller wants, 7000 and what is left: with 2745 bytes
        // left, a caller asking for 16384 gets 2745. The explicit type is needed because the
        // arguments mix integer types.
        const qint64 count = std::min<qint64>({maximum, 7000, m_bytes.size() - m_offset});
        std::memcpy(data, m_bytes.constData() + m_offset, static_cast<size_t>(count));
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

class HttpClientTest : public HttpClientFixture {};

// Uses the shared client for one request that fails before any TLS is spoken, as a failed update
// check does, then lets the application object end.
ORVANE_TEST_CHILD(sharedClientUntilTheEnd) {
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return 2;
    // The port must be read while the server listens, as it is 0 afterwards. Once closed, nobody
    // answers there and the connection is refused.
    const QUrl refused(QStringLiteral("https://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    try {
        runTask(HttpClient::shared().send(HttpRequest{"GET", refused}, CancelToken::none()));
    } catch (const HttpTransportError &) {
        // Exit code 0 stands for the expected failure; 1 means that an answer came and 2 that no
        // port could be had.
        return 0;
    }
    return 1;
}

// The shared manager goes while the application object is still there: after it, closing the
// manager's sockets loaded the TLS back end with nothing to attach to and warned at every quit.
TEST(HttpClientShared, EndsWithTheApplicationQuietly) {
    const ChildResult child = runChild(QStringLiteral("sharedClientUntilTheEnd"));
    EXPECT_EQ(child.exitCode, 0) << child.standardError.toStdString();
    EXPECT_FALSE(child.standardError.contains("QObject::connect")) << child.standardError.toStdString();
}

TEST_F(HttpClientTest, RoundTripCarriesMethodQueryHeadersAndBody) {
    server.enqueue("POST", "/v1/spaces/AAA/messages",
                   Response{Response::Kind::answer, 200, {{"X-Trace", "t-1"}}, R"({"name":"spaces/AAA/messages/1"})"});
    server.enqueue("GET", "/v1/spaces", Response::json(200, R"({"spaces":[]})"));

    const HttpResponse posted = runTask(client.send(
        {.method = "POST",
         .url = apiUrl("/v1/spaces/AAA/messages?messageReplyOption=REPLY&requestId=a%20b%2Fc"),
         .headers = {{"Authorization", "Bearer token-1"}, {"Content-Type", "application/json"}},
         .body = R"({"text":"Grüße"})"},
        CancelToken()));
    const HttpResponse listed = runTask(client.send({.method = "GET", .url = apiUrl("/v1/spaces?pageSize=10")}, CancelToken()));

    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, R"({"name":"spaces/AAA/messages/1"})");
    EXPECT_EQ(posted.header("x-trace"), QByteArray("t-1")) << "header names compare case-insensitively";
    EXPECT_EQ(posted.header("Retry-After"), std::nullopt);
    EXPECT_EQ(listed.body, R"({"spaces":[]})");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const auto &post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/v1/spaces/AAA/messages");
    // The server sees the query decoded and in order: a%20b%2Fc arrives as a b/c, so the escaped
    // slash was neither lost nor escaped twice.
    const QList<QPair<QString, QString>> expectedQuery{{"messageReplyOption", "REPLY"}, {"requestId", "a b/c"}};
    EXPECT_EQ(post.query, expectedQuery);
    EXPECT_EQ(post.header("Authorization"), QByteArray("Bearer token-1"));
    // The request names the API host although the test network leads the connection to the local
    // server.
    EXPECT_EQ(post.header("Host"), apiHost.toLatin1());
    EXPECT_EQ(post.body, QByteArray(R"({"text":"Grüße"})"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].queryValue("pageSize"), QString("10"));
    EXPECT_TRUE(requests[1].body.isEmpty());
}

TEST(HttpClientTrust, OnlyTheTestAuthorityIsTrusted) {
    const TestCertificateAuthority stranger;
    // The certificate is made for the right host name, so its unknown authority is the one thing
    // wrong with it.
    HttpsTestServer impostor({apiHost}, stranger);
    // Even a process-wide trust in the stranger must not count.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration widened = original;
    widened.addCaCertificate(stranger.certificate());
    QSslConfiguration::setDefaultConfiguration(widened);
    // The default configuration is shared by the whole process, so it is put back however the test
    // ends, or later tests would run with the stranger in it.
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
    TestNetwork network;
    network.route(impostor);
    HttpClient client(&network);

    const auto error = runTaskExpecting<HttpTransportError>(client.send({.method = "GET", .url = apiUrl("/v1/spaces")}, CancelToken()));

    EXPECT_EQ(error.kind(), Kind::tlsFailed);
    // The handshake failed before the request could be written, so nothing can have been carried
    // out.
    EXPECT_FALSE(error.maybeSent());
    EXPECT_TRUE(impostor.requests().isEmpty());
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures) {
    server.enqueue("POST", "/v1/spaces/AAA/messages",
                   Response{Response::Kind::answer, 401, {{"WWW-Authenticate", R"(Bearer realm="https://accounts.google.com/")"}}, "denied"});
    server.enqueue("GET", "/v1/spaces", Response{Response::Kind::answer, 503, {{"Retry-After", "120"}}, "busy"});
    server.enqueue("GET", "/v1/users", Response::json(404, "{}"));

    const HttpResponse unauthorised = runTask(
        client.send({.method = "POST", .url = apiUrl("/v1/spaces/AAA/messages"), .body = "{}"}, CancelToken()));
    const HttpResponse busy = runTask(client.send({.method = "GET", .url = apiUrl("/v1/spaces")}, CancelToken()));
    const HttpResponse missing = runTask(client.send({.method = "GET", .url = apiUrl("/v1/users")}, CancelToken()));

    EXPECT_EQ(unauthorised.status, 401);
    EXPECT_EQ(unauthorised.body, "denied");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("Retry-After"), QByteArray("120"));
    EXPECT_EQ(busy.body, "busy");
    EXPECT_EQ(missing.status, 404);
    // Three requests for three calls: not one was tried again, even after the 503 that names a
    // retry time.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(HttpClientTest, RedirectComesBackAsTheResponse) {
    server.enqueue("GET", "/v1/media/a", Response{Response::Kind::answer, 302, {{"Location", "https://chat.googleapis.test/elsewhere"}}});
    // An answer is ready at the target's path, so a followed redirect could show as a 200 and a
    // recorded request.
    server.enqueue("GET", "/elsewhere", Response::json(200, "{}"));

    const HttpResponse response = runTask(client.send({.method = "GET", .url = apiUrl("/v1/media/a")}, CancelToken()));

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("Location"), QByteArray("https://chat.googleapis.test/elsewhere"));
    EXPECT_TRUE(server.requests("GET", "/elsewhere").isEmpty());
}

TEST_F(HttpClientTest, CookiesAreNeverSentBack) {
    // Path and Secure fit the next request, so a client with a cookie jar would send this one
    // back.
    server.enqueue("GET", "/login", Response{Response::Kind::answer, 200, {{"Set-Cookie", "SID=secret; Path=/; Secure"}}});
    server.enqueue("GET", "/next", Response::json(200, "{}"));

    runTask(client.send({.method = "GET", .url = apiUrl("/login")}, CancelToken()));
    runTask(client.send({.method = "GET", .url = apiUrl("/next")}, CancelToken()));

    ASSERT_EQ(server.requests("GET", "/next").size(), 1);
    EXPECT_EQ(server.requests("GET", "/next")[0].header("Cookie"), std::nullopt);
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    server.enqueue("GET", "/v1/spaces", Response::neverAnswer());

    const auto error = runTaskExpecting<HttpTransportError>(
        client.send({.method = "GET", .url = apiUrl("/v1/spaces"), .timeoutSeconds = 0.2}, CancelToken()));

    EXPECT_EQ(error.kind(), Kind::timedOut);
    // The server had the request when time ran out and may have acted on it.
    EXPECT_TRUE(error.maybeSent());
}

TEST_F(HttpClientTest, ABodyLongerThanAllowedIsRefusedAsItShows) {
    // The most is 1 MiB, or 1048576 bytes. A body of just that length is still taken; one byte
    // more isn't.
    constexpr qint64 kMost = 1024 * 1024;
    QByteArray endless;
    // Each chunk is its size in hexadecimal, a line break, the data and another line break. Three
    // halves make 1.5 MiB, past the bound, and no chunk of size zero follows, so the body has no
    // end.
    for (int chunk = 0; chunk < 3; ++chunk)
        endless += QByteArray::number(kMost / 2, 16) + "\r\n" + patternBytes(kMost / 2) + "\r\n";
    struct Case {
        const char *what;
        Response answer;
        bool taken;
    };
    // The third case announces 2 to the power of 40 bytes and sends two, so it has to be refused
    // by its Content-Length, not by counting what arrives.
    const QList<Case> cases{
        {"exactly the most", Response{Response::Kind::answer, 200, {}, patternBytes(kMost)}, true},
        {"one byte more", Response{Response::Kind::answer, 200, {}, patternBytes(kMost + 1)}, false},
        {"a length above the most, of which little comes",
         Response{Response::Kind::answer, 200, {{"Content-Length", QByteArray::number(qint64(1) << 40)}}, "{}"}, false},
        {"a body that never ends", Response{Response::Kind::answer, 200, {{"Transfer-Encoding", "chunked"}}, endless},
         false},
        {"an error status alike", Response{Response::Kind::answer, 500, {}, patternBytes(kMost + 1)}, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        server.enqueue("GET", "/v1/spaces", test.answer);
        // A silence long enough that only the bound can end the endless body in time.
        auto exchange = client.send({.method = "GET", .url = apiUrl("/v1/spaces"), .timeoutSeconds = 30,
                                     .maxBodyBytes = kMost},
                                    CancelToken());
        if (test.taken)
            EXPECT_EQ(runTask(std::move(exchange)).body, test.answer.body);
        else
            runTaskExpecting<HttpBodyTooLarge>(std::move(exchange));
    }
}

TEST_F(HttpClientTest, CancellingAbortsTheExchange) {
    const Gate gate;
    server.enqueue("POST", "/v1/spaces/AAA/messages", Response::json(200, "{}").heldAt(gate));
    const CancelToken token;
    auto held = client.send({.method = "POST", .url = apiUrl("/v1/spaces/AAA/messages"), .body = "{}"}, token);
    // With the request held at the server, the cancel is sure to hit an exchange in flight.
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));

    token.cancel();

    runTaskExpecting<CancellationError>(std::move(held));
    gate.open();

    const CancelToken cancelled;
    cancelled.cancel();
    runTaskExpecting<CancellationError>(client.send({.method = "GET", .url = apiUrl("/v1/spaces")}, cancelled));
    EXPECT_TRUE(server.requests("GET", "/v1/spaces").isEmpty()) << "a cancelled token sends nothing";
}

TEST_F(HttpClientTest, DroppedConnectionIsATransportErrorAndWritesGoOutOnce) {
    for (const QByteArray method : {"POST", "PATCH", "DELETE", "GET"}) {
        SCOPED_TRACE(method.toStdString());
        // A handler serves repeats too, so a second try would be dropped likewise and show up in
        // the count.
        server.setHandler(method, "/v1/spaces/AAA", [](const auto &) { return Response::dropConnection(); });
        // A warm, kept-alive connection is where a client is tempted to send again.
        server.enqueue("GET", "/warm", Response::json(200, "{}"));
        runTask(client.send({.method = "GET", .url = apiUrl("/warm")}, CancelToken()));

        const auto error = runTaskExpecting<HttpTransportError>(client.send(
            {.method = method, .url = apiUrl("/v1/spaces/AAA"), .body = method == "DELETE" || method == "GET" ? "" : "{}"},
            CancelToken()));

        EXPECT_EQ(error.kind(), Kind::connectionFailed);
        // The request was received before the connection went, so a caller must not take the write
        // as undone.
        EXPECT_TRUE(error.maybeSent());
        // The count is left open for GET, since repeating a read changes nothing on the server.
        if (method != "GET") {
            EXPECT_EQ(server.requests(method, "/v1/spaces/AAA").size(), 1);
        }
    }
}

TEST_F(HttpClientTest, StreamedUploadArrivesIntact) {
    // The size, 3145745 bytes, takes 449 pieces of 7000 and a last one of 2745 if each is filled,
    // so the upload must join many short reads.
    const QByteArray content = patternBytes(3 * 1024 * 1024 + 17);
    server.enqueue("POST", "/upload/v1/spaces/AAA/attachments:upload", Response::json(200, "{}"));

    const HttpResponse response = runTask(client.send({.method = "POST",
                                                       .url = apiUrl("/upload/v1/spaces/AAA/attachments:upload"),
                                                       .headers = {{"Content-Type", "application/octet-stream"}},
                                                       .bodyDevice = std::make_shared<TrickleDevice>(content),
                                                       .contentLength = content.size()},
                                                      CancelToken()));

    EXPECT_EQ(response.status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Content-Length"), QByteArray::number(content.size()));
    EXPECT_TRUE(requests[0].body == content);

    // A sequential device can't tell its size, so leaving out the length is refused as an invalid
    // argument.
    runTaskExpecting<std::invalid_argument>(client.send(
        {.method = "POST", .url = apiUrl("/upload"), .bodyDevice = std::make_shared<TrickleDevice>(content)}, CancelToken()));
}

class HttpClientDownloadTest : public HttpClientTest {
protected:
    // Declared before the destination, whose initializer uses it. The folder and its content go
    // when the test ends.
    QTemporaryDir folder;
    // This is a path only; nothing exists there until a download or a test creates it.
    const QString destination = folder.filePath(QStringLiteral("attachment.bin"));
};

TEST_F(HttpClientDownloadTest, StreamsTheBodyIntoAPrivateFile) {
    const QByteArray content = patternBytes(2 * 1024 * 1024 + 5);
    server.enqueue("GET", "/v1/media/spaces/AAA/attachments/1", Response{Response::Kind::answer, 200, {}, content});

    const HttpResponse response = runTask(
        client.download({.method = "GET", .url = apiUrl("/v1/media/spaces/AAA/attachments/1?alt=media")}, destination,
                        CancelToken()));

    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.isEmpty());
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == content);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HttpClientDownloadTest, FailuresLeaveNoFile) {
    const Gate gate;
    // This answer ends 30000 bytes short of its declared length, so the transfer fails after part
    // of the body has come.
    server.enqueue("GET", "/cut", Response{Response::Kind::answer, 200, {{"Content-Length", "100000"}}, patternBytes(70000)});
    server.enqueue("GET", "/missing", Response::json(404, R"({"error":{}})"));
    server.enqueue("GET", "/held", Response{Response::Kind::answer, 200, {}, patternBytes(10)}.heldAt(gate));

    runTaskExpecting<HttpTransportError>(client.download({.method = "GET", .url = apiUrl("/cut")}, destination, CancelToken()));
    EXPECT_FALSE(QFileInfo::exists(destination)) << "a cut-off transfer";

    const HttpResponse missing = runTask(client.download({.method = "GET", .url = apiUrl("/missing")}, destination, CancelToken()));
    EXPECT_EQ(missing.status, 404);
    // A 404 is not a failure of the transfer: the response comes back, but without its error body,
    // and no file is left.
    EXPECT_TRUE(missing.body.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination)) << "an error status";

    const CancelToken token;
    auto held = client.download({.method = "GET", .url = apiUrl("/held")}, destination, token);
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    token.cancel();
    runTaskExpecting<CancellationError>(std::move(held));
    gate.open();
    EXPECT_FALSE(QFileInfo::exists(destination)) << "a cancelled transfer";
}

TEST_F(HttpClientDownloadTest, NeverWritesOverOrThroughAnExistingEntry) {
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const QString link = folder.filePath(QStringLiteral("link.bin"));
    // The link's target doesn't exist. A plain create would follow the link and make absent.bin,
    // which the check below rules out.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("absent.bin")), link));

    for (const QString &path : {destination, link}) {
        const auto error =
            runTaskExpecting<std::system_error>(client.download({.method = "GET", .url = apiUrl("/v1/media/a")}, path, CancelToken()));
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("absent.bin"))));
    EXPECT_EQ(QFileInfo(destination).size(), 0);
    // Both paths are refused before a request goes out, so nothing is fetched in vain.
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
