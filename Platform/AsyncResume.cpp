#include "Platform/AsyncResume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>

namespace orvane::detail {

class ResumeContext {
public:
    explicit ResumeContext(QObject *target) : m_target(target) {}

    // Posting holds the lock, so that closing waits for a post under way to reach the target's
    // queue rather than have it land on an object being destroyed.
    void post(std::coroutine_handle<> coroutine) {
        std::lock_guard lock(m_mutex);
        if (!m_target)
            return;
        beginActivity();
        QMetaObject::invokeMethod(
            m_target,
            [coroutine] {
                endActivity();
                coroutine.resume();
            },
            Qt::QueuedConnection);
    }

    void close() {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject *m_target;
};

namespace {

std::atomic<long> g_activity{0};

// Only the main thread reads or replaces it. Dropped when the application object goes, so that
// an application made after it gets a context of its own.
std::shared_ptr<ResumeContext> &mainContext() {
    static std::shared_ptr<ResumeContext> context;
    return context;
}

// Run first thing when the application object is destroyed, on the main thread.
void closeMainContext() {
    if (const std::shared_ptr<ResumeContext> context = std::exchange(mainContext(), nullptr))
        context->close();
}

// A thread's own target, closed before it is destroyed when the thread ends.
struct ThreadContext {
    QObject target;
    std::shared_ptr<ResumeContext> context = std::make_shared<ResumeContext>(&target);
    ~ThreadContext() { context->close(); }
};

} // namespace

std::shared_ptr<ResumeContext> resumeContextForCurrentThread() {
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        std::shared_ptr<ResumeContext> &context = mainContext();
        if (!context) {
            context = std::make_shared<ResumeContext>(app);
            qAddPostRoutine(closeMainContext);
        }
        return context;
    }
    thread_local ThreadContext own;
    return own.context;
}

void resumeLater(const std::shared_ptr<ResumeContext> &context, std::coroutine_handle<> coroutine) {
    context->post(coroutine);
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
