/*
 * Reads the clocks and sleeps. Sleeping uses an absolute monotonic deadline, so a wait resumed
 * after a signal keeps its end time and changes to the wall clock do not move it.
 */
#include "platform/platform.h"

#include <cerrno>
#include <ctime>

int64_t pf_now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void pf_sleep_until_ns(int64_t deadline_ns) {
    timespec ts{time_t(deadline_ns / 1000000000), long(deadline_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void pf_sleep_ns(int64_t ns) {
    if (ns > 0) pf_sleep_until_ns(pf_now_ns() + ns);
}

int64_t pf_wall_seconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec);
}
