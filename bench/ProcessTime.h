#pragma once
// Processor time of this benchmark process (user + system, all threads).
// On a shared machine the wall clock also counts the time other programs
// held the core; child processes such as the SMTP sink are never counted.

#include <ctime>

inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
