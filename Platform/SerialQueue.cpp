/*
 * Hands functions to one worker through a deque guarded by m_mutex. submit() starts the thread on
 * first use, and drain() runs each function with the mutex released, so others can submit
 * meanwhile.
 */
#include "Platform/SerialQueue.h"

#include <pthread.h>

namespace orvane {

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label)) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::submit(std::function<void()> work) {
    bool asleep = false;
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { drain(); });
        asleep = m_idle;
    }
    // A busy worker looks for more work before it sleeps; waking it costs a system call.
    if (asleep)
        m_wake.notify_one();
}

void SerialQueue::drain() {
    // Linux rejects a longer name instead of shortening it.
    pthread_setname_np(pthread_self(), m_label.substr(0, 15).c_str());
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            // Changed and read only under m_mutex, so submit() either sees the worker asleep or
            // leaves work that the wait's check finds.
            m_idle = true;
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            m_idle = false;
            // Empty here means stopping; queued work is finished first.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

} // namespace orvane
