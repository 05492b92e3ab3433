// The monotonic clock, sleeping on high-resolution waitable timers, and the
// process's timing requests.
#include <mutex>

#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

int64_t counter_frequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    return frequency;
}

// One timer per thread, made on its first sleep: high resolution where the
// system has it, else an ordinary one that the 1 ms period keeps fine enough.
struct SleepTimer {
    HANDLE handle = nullptr;
    ~SleepTimer() {
        if (handle) CloseHandle(handle);
    }
    HANDLE get() {
        if (!handle) {
            pf_win_timing_setup();
            handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
            if (!handle) handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
        return handle;
    }
};
thread_local SleepTimer t_timer;

// The power-throttling request, as the system's headers name it for Windows 10 and later.
struct PowerThrottling {
    ULONG version, control_mask, state_mask;
};
constexpr int kProcessPowerThrottling = 4;
constexpr ULONG kThrottleExecutionSpeed = 1, kThrottleIgnoreTimerResolution = 4;

}  // namespace

void pf_win_timing_setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        timeBeginPeriod(1);
        // Older systems lack the call: look it up rather than fail to start.
        using SetInfo = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);
        auto set_info = reinterpret_cast<SetInfo>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
        if (set_info) {
            PowerThrottling p{1, kThrottleExecutionSpeed | kThrottleIgnoreTimerResolution, 0};
            set_info(GetCurrentProcess(), kProcessPowerThrottling, &p, sizeof p);
        }
    });
}

int64_t pf_now_ns() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const int64_t f = counter_frequency();
    return c.QuadPart / f * 1000000000 + c.QuadPart % f * 1000000000 / f;
}

void pf_sleep_until_ns(int64_t deadline_ns) {
    HANDLE timer = t_timer.get();
    for (;;) {
        int64_t left = deadline_ns - pf_now_ns();
        if (left <= 0) return;
        // Relative due times are in 100 ns units and negative; absolute ones follow the wall clock.
        LARGE_INTEGER due;
        due.QuadPart = -((left + 99) / 100);
        if (!timer || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(DWORD(left / 1000000 + 1));
            continue;
        }
        WaitForSingleObject(timer, INFINITE);
    }
}

void pf_sleep_ns(int64_t ns) {
    if (ns > 0) pf_sleep_until_ns(pf_now_ns() + ns);
}

int64_t pf_wall_seconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // 100 ns units since 1601-01-01.
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return int64_t((t - 116444736000000000ULL) / 10000000ULL);
}
