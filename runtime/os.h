// Guest OS services: the time base, the decrementer and interrupt delivery.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/ppc_contract.h"

// An auto-reset event: one signal releases one wait (or the next one).
struct OsEvent {
    std::mutex mx;
    std::condition_variable cv;
    bool signalled = false;

    void signal();
    // Returns whether the event was signalled within timeout_ns.
    bool wait_for(int64_t timeout_ns);
    // The same until a monotonic-clock time (pf_now_ns).
    bool wait_until(int64_t deadline_ns);
};

extern int64_t g_t0;                      // host monotonic ns at which the time base is 0: process start
extern std::atomic<uint32_t> g_bus_mhz;   // 243 until a GameCube boot sets 162
extern std::atomic<int64_t> g_tb_offset;  // moved only by time-base writes
extern uint64_t g_dec_deadline;           // time base at which the decrementer passes 0 -> -1
extern bool g_dec_armed;                  // an interrupt is still owed for that deadline
extern std::mutex g_clock_mx;             // guards the decrementer and time-base writes
extern std::atomic<bool> g_kick;          // the clock thread must recompute its wake time
extern OsEvent g_kick_event;
extern std::atomic<int64_t> g_clock_wake; // the clock thread's next wake (monotonic ns); INT64_MAX while it plans
extern std::atomic<bool> g_idle_waiting;  // a guest thread sleeps in ppc_idle
extern OsEvent g_idle_event;

uint64_t os_tb_now();
// The monotonic time (pf_now_ns) from which the armed decrementer is due, not
// later than now when it already is; INT64_MAX when it is not armed.
int64_t os_dec_due_ns();
// A device set an interrupt cause: make the next safe point call ppc_poll.
void os_raise();
// The pending word, as every host thread reads and swaps it (translated code
// tests it at its safe points).
inline int os_pending() { return __atomic_load_n(&g_ppc_pending, __ATOMIC_SEQ_CST); }
inline int os_pending_exchange(int value) { return __atomic_exchange_n(&g_ppc_pending, value, __ATOMIC_SEQ_CST); }
// A device's next timed event (monotonic ns): wakes the clock thread early
// when that is before the wake it planned.
void os_clock_due(int64_t due_ns);

// ---- Guest threads on host threads ----

#include <map>
#include <vector>

#include "platform/platform.h"

// One per guest thread; never freed while the process runs.
struct HostThread {
    PPCContext context{};               // the thread's registers
    uint32_t guest_ctx = 0;             // guest context record carried; 0 until the main thread adopts one
    std::condition_variable wake;       // chosen to run, or told to exit
    bool exit = false;                  // its guest thread was created anew: end this host thread
    std::vector<uint32_t> interrupts;   // guest contexts of interrupts being delivered here, innermost last
    PPCContext* current = nullptr;      // the context now executing: `context` or an interrupt frame
    PfThread handle = 0;
};

// Unwinds from a handler's OSLoadContext of the interrupted context back to ppc_poll.
struct InterruptReturn {
    uint32_t guest_ctx;
};
// Ends a host thread whose guest thread was created again.
struct ThreadExit {};

extern std::mutex g_mx;                          // the registry and the run token
extern HostThread* g_running;                    // the one thread allowed to run guest code
extern std::map<uint32_t, HostThread*> g_by_ctx;
extern std::map<uint32_t, bool> g_fresh;         // created by the guest, never run
extern thread_local HostThread* t_self;

// Guest structures the OS services read.
constexpr uint32_t OS_CURRENT_CONTEXT = 0x800000D4;
constexpr uint32_t OS_CURRENT_THREAD = 0x800000E4;
constexpr uint32_t OS_EXCEPTION_TABLE = 0x80003000;
constexpr uint32_t OS_EXC_EXTERNAL = 4, OS_EXC_DECREMENTER = 8;

// Offsets within a guest context record.
constexpr uint32_t OSCTX_GPR = 0x000, OSCTX_CR = 0x080, OSCTX_LR = 0x084, OSCTX_CTR = 0x088,
                   OSCTX_XER = 0x08C, OSCTX_FPR = 0x090, OSCTX_FPSCR = 0x194, OSCTX_SRR0 = 0x198,
                   OSCTX_SRR1 = 0x19C, OSCTX_STATE = 0x1A2, OSCTX_GQR = 0x1A4, OSCTX_PS1 = 0x1C8;
constexpr uint16_t OSCTX_STATE_EXC = 0x0002;   // saved by an exception

// CR and XER words from the context's byte-per-bit fields, and back.
uint32_t os_cr_word(const PPCContext& ctx);
void os_set_cr(PPCContext& ctx, uint32_t cr);
uint32_t os_xer_word(const PPCContext& ctx);
void os_set_xer(PPCContext& ctx, uint32_t xer);

void os_install();
// The OS library functions the runtime replaces (the console, halting, leaving the game); part of os_install.
void os_install_guest_hooks();
PfThread os_start_main(uint32_t entry);
void adopt(uint32_t guest_ctx);

// Diagnostics.
void os_watch(int seconds);
void os_report_running(int limit);
void os_profile();
void on_crash(const PfFault& fault);

// The clock thread; started by os_install.
void os_start_clock();
// How long before a deadline the clock thread stops sleeping and polls.
int64_t os_clock_margin_ns();
// How long before a decrementer deadline a timed wait for it ends, to spin the rest.
int64_t os_dec_lead_ns();
