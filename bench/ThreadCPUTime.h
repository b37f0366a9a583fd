#pragma once

#include <ctime>

// The calling thread's processor time in seconds: unlike wall-clock time, it does not count the
// time other processes on a loaded machine take the processor away.
inline double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The same for every thread of the process together: a stage that works on several threads.
inline double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
