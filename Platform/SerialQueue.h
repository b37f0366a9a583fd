#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

// One worker thread that runs submitted functions one at a time, in submission order, with no
// answer to wait for: the stand-in for a serial dispatch queue that file writes are handed to. The
// thread starts with the first submission; the destructor runs every function already submitted,
// then joins it.
class SerialQueue final {
public:
    // `label` names the worker thread (its first 15 bytes, as the system allows).
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void submit(std::function<void()> work);

private:
    void drain();

    const std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    // The worker is asleep waiting for work: only then does a submit need to wake it.
    bool m_idle = false;
    std::thread m_thread;
};

} // namespace orvane
