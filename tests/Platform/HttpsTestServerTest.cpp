/*
 * Checks the HTTPS test server and the test network that carries client traffic to it. One test
 * speaks raw HTTP over a TLS socket, so request parsing is seen without the client in between; the
 * others send through HttpClient over a TestNetwork. There a host must be routed to a server's
 * port before a request can reach it, and the server then picks a scripted answer and records what
 * it received.
 */
#include "Platform/HttpClient.h"

#include "support/AsyncTestHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/TestNetwork.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

TEST(HttpsTestServer, ParsesChunkedAndPipelinedRequestsOnOneConnection) {
    HttpsTestServer server({"chat.googleapis.test"});
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({TestCertificateAuthority::shared().certificate()});
    socket.setSslConfiguration(configuration);
    // The socket dials the loopback address but verifies the certificate against the last
    // argument, the host name the server was created with.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("chat.googleapis.test"));
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); }));
    QByteArray received;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { received += socket.readAll(); });

    // One write carries a whole request and the start of a second. The first body arrives in
    // chunks of 5 and 6 bytes; the chunk extension and the trailer must not end up in it. The
    // second announces 4 bytes but brings only "ab", so its 404 cannot come before "cd" is
    // written.
    socket.write("POST /v1/a%20b?x=1&y=%C3%A9 HTTP/1.1\r\nHost: chat.googleapis.test\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n"
                 "5;note=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n"
                 "PUT /v1/c HTTP/1.1\r\nHost: chat.googleapis.test\r\nContent-Length: 4\r\n\r\nab");
    ASSERT_TRUE(waitUntil([&] { return received.count("HTTP/1.1 404") == 1; }));
    socket.write("cd");
    ASSERT_TRUE(waitUntil([&] { return received.count("HTTP/1.1 404") == 2; }));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/v1/a b");
    EXPECT_EQ(requests[0].target, "/v1/a%20b?x=1&y=%C3%A9");
    EXPECT_EQ(requests[0].queryValue("y"), QString("é"));
    EXPECT_EQ(requests[0].body, "hello world");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].body, "abcd");
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState) << "the connection is kept alive";
}

TEST(HttpsTestServer, RoutesExactPathThenLongestPrefixThenHandlerThenDefault) {
    HttpsTestServer server({"chat.googleapis.test"});
    TestNetwork network;
    network.route(server);
    HttpClient client(&network);
    using Match = HttpsTestServer::Match;
    server.enqueue("GET", "/v1/spaces", Response::json(200, "exact"));
    server.enqueue("GET", "/v1/", Response::json(200, "short prefix"), Match::prefix);
    server.enqueue("GET", "/v1/spaces/", Response::json(200, "long prefix"), Match::prefix);
    server.setHandler("GET", "/v1/spaces/", [](const HttpsTestServer::RecordedRequest &request) {
        return Response::json(200, "handled " + request.queryValue("n").value_or("-").toUtf8());
    }, Match::prefix);

    const auto body = [&](const QByteArray &method, const QString &pathAndQuery) {
        const HttpResponse response =
            runTask(client.send({.method = method, .url = QUrl("https://chat.googleapis.test" + pathAndQuery)}, CancelToken()));
        return QByteArray::number(response.status) + ' ' + response.body;
    };
    EXPECT_EQ(body("GET", "/v1/spaces"), "200 exact");
    EXPECT_EQ(body("GET", "/v1/spaces/AAA"), "200 long prefix");
    // The queued long prefix was used up by the request before. The handler's "/v1/spaces/" now
    // wins over the "/v1/" answer still in the queue, so a longer prefix counts for more than
    // being queued.
    EXPECT_EQ(body("GET", "/v1/spaces/BBB?n=7"), "200 handled 7");
    EXPECT_EQ(body("GET", "/v1/users"), "200 short prefix");
    // The handler cannot step in here: its prefix ends in a slash, which this path lacks.
    EXPECT_TRUE(body("GET", "/v1/spaces").startsWith("404 {\"error\"")) << "the queue is used up";
    EXPECT_TRUE(body("DELETE", "/v1/spaces").startsWith("404 {\"error\"")) << "another method";
    // Counts the answered GET and the one that got a 404. The DELETE and the longer paths are
    // filtered out.
    EXPECT_EQ(server.requests("GET", "/v1/spaces").size(), 2);
}

TEST(TestNetwork, ReachesOnlyRoutedHostsOverHttpsWithTheirOwnName) {
    HttpsTestServer server({"people.googleapis.test"});
    TestNetwork network;
    network.route(server);
    // Sends a second host name to a server whose certificate names only people.googleapis.test, so
    // the connection opens and then fails in the TLS handshake.
    network.route(QStringLiteral("chat.googleapis.test"), server.port());
    HttpClient client(&network);

    for (const char *url : {"https://example.com/v1/spaces", "http://people.googleapis.test/v1/people/me"}) {
        SCOPED_TRACE(url);
        const auto error =
            runTaskExpecting<HttpTransportError>(client.send({.method = "GET", .url = QUrl(url)}, CancelToken()));
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::connectionFailed);
        EXPECT_FALSE(error.maybeSent());
    }
    const auto misnamed = runTaskExpecting<HttpTransportError>(
        client.send({.method = "GET", .url = QUrl("https://chat.googleapis.test/v1/spaces")}, CancelToken()));
    EXPECT_EQ(misnamed.kind(), HttpTransportError::Kind::tlsFailed) << "the certificate is checked against the real name";
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
