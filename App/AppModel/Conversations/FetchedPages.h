#pragma once

#include "Platform/BackgroundWork.h"

#include <QList>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

namespace orvane {

// Appends a fetched page to the pages collected so far. A full list first doubles its room on the
// shared thread pool: moving 100,000 conversations into a larger block, with the fresh pages it
// touches, takes longer than a frame. The caller checks, as after any await, that its work still
// stands.
template <typename T>
QCoro::Task<void> appendFetchedPage(QList<T> &collected, QList<T> page) {
    if (collected.isEmpty()) {
        collected = std::move(page);
        co_return;
    }
    const qsizetype needed = collected.size() + page.size();
    if (collected.capacity() < needed) {
        const qsizetype room = std::max(needed, 2 * collected.capacity());
        // Held where the pool thread's leftovers cannot share it once it is handed back.
        const auto growing = std::make_shared<QList<T>>(std::move(collected));
        // Named before the await: g++ 12 destroys twice a lambda made inside a co_await expression.
        auto grow = [growing, room] { growing->reserve(room); };
        co_await inBackground(std::move(grow));
        collected = std::move(*growing);
    }
    collected.append(std::move(page));
}

} // namespace orvane
