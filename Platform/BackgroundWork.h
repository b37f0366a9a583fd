#pragma once

#include <QFuture>
#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvane {

// Runs `work` on `pool`; awaiting the future (qcoro/qcorofuture.h) gives its result or rethrows
// its exception on the awaiting thread. Nothing of the caller's cancellation reaches the work.
template <typename Work>
auto inBackground(QThreadPool &pool, Work work) -> QFuture<decltype(work())> {
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool.start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// The same on the shared thread pool, for work that ends soon: Qt's own drawing waits for that
// pool's threads too.
template <typename Work>
auto inBackground(Work work) -> QFuture<decltype(work())> {
    return inBackground(*QThreadPool::globalInstance(), std::move(work));
}

// Drops `value` on `pool`: freeing a large structure, such as the last copy of a long list, can
// take longer than a frame.
template <typename T>
void releaseInBackground(QThreadPool &pool, T value) {
    pool.start([held = std::move(value)]() mutable { T released = std::move(held); });
}

// The same on the shared thread pool.
template <typename T>
void releaseInBackground(T value) {
    releaseInBackground(*QThreadPool::globalInstance(), std::move(value));
}

// Runs `work(begin, end)` over [0, count) in chunks of at least `minimumChunk` elements, on the
// calling thread and on whichever threads of the shared pool are idle, and returns once every chunk
// is done. The calling thread takes chunks as well, so the work also finishes when the pool is
// busy, and a short range runs on the calling thread alone. `work` must not throw.
template <typename Work>
void inParallelChunks(qsizetype count, qsizetype minimumChunk, const Work &work) {
    minimumChunk = std::max<qsizetype>(minimumChunk, 1);
    // Short ranges, most of the calls, return before asking how many processors there are.
    const qsizetype chunks =
        count < 2 * minimumChunk ? 1 : std::min<qsizetype>(count / minimumChunk, QThread::idealThreadCount());
    if (chunks <= 1) {
        work(qsizetype(0), count);
        return;
    }
    struct Progress {
        std::atomic<qsizetype> next{0};
        QSemaphore done;
    };
    // A pool thread may start after every chunk is taken and this call has returned: it then
    // touches only the progress it shares.
    const auto progress = std::make_shared<Progress>();
    const auto takeChunks = [progress, &work, count, chunks] {
        for (qsizetype chunk = progress->next++; chunk < chunks; chunk = progress->next++) {
            work(count * chunk / chunks, count * (chunk + 1) / chunks);
            progress->done.release();
        }
    };
    for (qsizetype helper = 1; helper < chunks; ++helper) {
        if (!QThreadPool::globalInstance()->tryStart(takeChunks))
            break;
    }
    takeChunks();
    progress->done.acquire(int(chunks));
}

} // namespace orvane
