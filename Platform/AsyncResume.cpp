#include "Platform/AsyncResume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>

namespace orvane::detail {

namespace {
std::atomic<long> g_activity{0};
}

QObject *resumeContextForCurrentThread() {
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        return app;
    // Destroyed on its own thread when the thread ends.
    thread_local QObject context;
    return &context;
}

void resumeLater(QObject *context, std::coroutine_handle<> coroutine) {
    beginActivity();
    QMetaObject::invokeMethod(
        context,
        [coroutine] {
            endActivity();
            coroutine.resume();
        },
        Qt::QueuedConnection);
}

void beginActivity() {
    g_activity.fetch_add(1, std::memory_order_acq_rel);
}

void endActivity() {
    g_activity.fetch_sub(1, std::memory_order_acq_rel);
}

bool hasActivity() {
    return g_activity.load(std::memory_order_acquire) > 0;
}

} // namespace orvane::detail
