#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace orvane {

// Runs `work` on the shared thread pool; awaiting the future (qcoro/qcorofuture.h) gives its
// result or rethrows its exception on the awaiting thread. Nothing of the caller's cancellation
// reaches the work.
template <typename Work>
auto inBackground(Work work) -> QFuture<decltype(work())> {
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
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

// Drops `value` on the shared thread pool: freeing a large structure, such as the last copy of a
// long list, can take longer than a frame.
template <typename T>
void releaseInBackground(T value) {
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T released = std::move(held); });
}

} // namespace orvane
