/*
 * Checks the streaming side of the HTTP client: the head arrives first as the result of a task,
 * then the body is read chunk by chunk. Reading waits for data that the main thread's event loop
 * delivers, so the reads that pull the body run on a worker thread through onWorker. A cut-off or
 * cancelled transfer shows up as an exception from the read.
 */
#include "HttpClientTestSupport.h"

#include "support/AsyncTestHelpers.h"
#include "support/TestBytes.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

using namespace orvane;
using Response = HttpsTestServer::Response;

namespace {

// Runs `work` on a worker thread while the main thread's event loop keeps the transfer going.
void onWorker(const std::function<void()> &work) {
    std::atomic<bool> done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception that left the thread function would end the process, so it is carried
            // over and thrown again on the calling thread.
            failure = std::current_exception();
        }
        done = true;
        // Wakes the main loop so it sees `done`.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    const bool finished = waitUntil([&] { return done.load(); });
    // Joined before the assertion, whose early return would destroy a joinable thread and end the
    // process. The join also makes the worker's write to failure visible here.
    worker.join();
    ASSERT_TRUE(finished);
    if (failure)
        std::rethrow_exception(failure);
}

QByteArray readAll(HttpBodyStream &stream) {
    QByteArray bytes;
    onWorker([&] {
        // An empty chunk marks the end of the body.
        for (QByteArray chunk = stream.read(); !chunk.isEmpty(); chunk = stream.read())
            bytes += chunk;
    });
    return bytes;
}

class HttpBodyStreamTest : public HttpClientFixture {};

TEST_F(HttpBodyStreamTest, HeadComesFirstAndTheBodyFollowsIntactOnAWorker) {
    // Far more than the stream holds at once, so the transfer must pause and resume.
    const QByteArray content = patternBytes(5 * 1024 * 1024 + 3);
    server.enqueue("GET", "/v1/media/a", Response{Response::Kind::answer, 200, {{"X-Kind", "media"}}, content});

    HttpStreamedResponse response =
        runTask(client.stream({.method = "GET", .url = apiUrl("/v1/media/a")}, CancelToken()));

    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.head.header("Content-Length"), QByteArray::number(content.size()));
    EXPECT_EQ(response.head.header("X-Kind"), QByteArray("media"));
    EXPECT_TRUE(response.head.body.isEmpty());
    // Compared as one bool, so a mismatch doesn't print five megabytes.
    EXPECT_TRUE(readAll(*response.body) == content);
    EXPECT_TRUE(response.body->read().isEmpty()) << "the end stays the end";
}

TEST_F(HttpBodyStreamTest, ErrorStatusesAndRedirectsAreAnswers) {
    server.enqueue("GET", "/missing", Response::json(404, R"({"error":{}})"));
    server.enqueue("GET", "/moved",
                   Response{Response::Kind::answer, 302, {{"Location", "https://chat.googleapis.test/elsewhere"}}});

    HttpStreamedResponse missing = runTask(client.stream({.method = "GET", .url = apiUrl("/missing")}, CancelToken()));
    HttpStreamedResponse moved = runTask(client.stream({.method = "GET", .url = apiUrl("/moved")}, CancelToken()));

    EXPECT_EQ(missing.head.status, 404);
    EXPECT_EQ(readAll(*missing.body), R"({"error":{}})");
    EXPECT_EQ(moved.head.status, 302);
    EXPECT_TRUE(server.requests("GET", "/elsewhere").isEmpty());
}

TEST_F(HttpBodyStreamTest, CutOffBodyFailsTheRead) {
    // The head promises 100000 bytes and 70000 follow, so the head still arrives and the missing
    // 30000 surface in the read.
    server.enqueue("GET", "/cut",
                   Response{Response::Kind::answer, 200, {{"Content-Length", "100000"}}, patternBytes(70000)});

    HttpStreamedResponse response = runTask(client.stream({.method = "GET", .url = apiUrl("/cut")}, CancelToken()));

    EXPECT_THROW(readAll(*response.body), HttpTransportError);
}

TEST_F(HttpBodyStreamTest, CancellingBeforeOrDuringTheBodyStopsIt) {
    const Gate gate;
    server.enqueue("GET", "/held", Response::json(200, "{}").heldAt(gate));
    const CancelToken early;
    auto held = client.stream({.method = "GET", .url = apiUrl("/held")}, early);
    // Cancelling now hits a request the server has already received, not one still to be sent.
    ASSERT_TRUE(waitUntil([&] { return gate.waitingCount() == 1; }));
    early.cancel();
    runTaskExpecting<CancellationError>(std::move(held));
    gate.open();

    server.enqueue("GET", "/large", Response{Response::Kind::answer, 200, {}, patternBytes(8 * 1024 * 1024)});
    const CancelToken late;
    HttpStreamedResponse response = runTask(client.stream({.method = "GET", .url = apiUrl("/large")}, late));
    qint64 received = 0;
    // One read takes a first piece of the 8 MiB, so the cancel falls in the middle of the body.
    onWorker([&] { received = response.body->read().size(); });
    late.cancel();

    EXPECT_GT(received, 0);
    onWorker([&] { EXPECT_THROW(static_cast<void>(response.body->read()), CancellationError); });

    server.enqueue("GET", "/dropped", Response{Response::Kind::answer, 200, {}, patternBytes(8 * 1024 * 1024)});
    HttpStreamedResponse dropped = runTask(client.stream({.method = "GET", .url = apiUrl("/dropped")}, CancelToken()));
    // Cancelling the body itself, without its token, ends the read with the same error.
    dropped.body->cancel();
    onWorker([&] { EXPECT_THROW(static_cast<void>(dropped.body->read()), CancellationError); });
}

} // namespace
