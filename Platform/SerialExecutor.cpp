/*
 * Passes jobs from submitting threads to one worker through two queues under one mutex. work()
 * runs each job with the mutex released, so other threads can go on submitting meanwhile.
 */
#include "Platform/SerialExecutor.h"

namespace orvane {

SerialExecutor::SerialExecutor() : m_thread([this] { work(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialExecutor::enqueue(std::unique_ptr<AnyJob> job, Priority priority) {
    detail::beginActivity();
    {
        std::lock_guard lock(m_mutex);
        (priority == Priority::idle ? m_idleJobs : m_jobs).push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialExecutor::work() {
    while (true) {
        std::unique_ptr<AnyJob> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty() || !m_idleJobs.empty(); });
            // Chosen afresh for each job, so an idle job runs only when m_jobs is empty at that
            // moment.
            auto &queue = m_jobs.empty() ? m_idleJobs : m_jobs;
            // Both queues empty after the wait means m_stopping is set, so everything queued runs
            // before the worker ends.
            if (queue.empty())
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        job->run();
        // The function's captures go on the worker too, before the job counts as done.
        job.reset();
        detail::endActivity();
    }
}

} // namespace orvane
