#include "TestRunner.h"

#include "ChildProcess.h"

#include "Platform/RunningTasks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool helperThreadsRemain() {
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("QNetworkAccessM") || name.starts_with("Thread (pooled)"))
            return true;
    }
    return false;
}

// A destroyed network manager's thread and the thread pool's workers may still be freeing
// OpenSSL's per-thread state when main returns (a joined pool thread runs its thread-local
// destructors after the join returns); the sanitizer's leak check at exit would then report that
// state. Letting those threads end first keeps the check exact.
void awaitHelperThreadsExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (helperThreadsRemain() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Cancelled awaits resume through the event loop; a test that ends right after cancelling
// (a sign-in that stops its own timeout) leaves those resumptions queued, and a cancelled
// background task waits for its cache call to come back from the cache's thread. Running them
// lets the coroutines finish and free their frames before the leak check, which would otherwise
// report them; a coroutine that never resumes still shows as a leak.
void finishCancelledTasks() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int round = 0;
    while (round < 10 || (orvane::runningBackgroundTasks() > 0 && std::chrono::steady_clock::now() < deadline)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (++round >= 10 && orvane::runningBackgroundTasks() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

namespace orvane {

int runTestsInApplication(int argc, char **argv, const std::function<std::unique_ptr<QCoreApplication>(int &, char **)> &makeApplication) {
    int result = 0;
    {
        const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
        if (const std::optional<int> child = runRequestedChild(argc, argv)) {
            result = *child;
        } else {
            ::testing::InitGoogleTest(&argc, argv);
            result = RUN_ALL_TESTS();
        }
        finishCancelledTasks();
        QThreadPool::globalInstance()->waitForDone();
    }
    awaitHelperThreadsExit();
    return result;
}

} // namespace orvane
