// Thread sampling and image lookup for the profiler. A real-time signal sent to
// the thread stands in for suspending it: the handler copies the registers and
// the top of the stack and walks its frames with the unwind tables (libunwind,
// which unwinds from a signal's context without allocating or locking), then
// posts a semaphore the sampler waits on.
#define UNW_LOCAL_ONLY
#include <dlfcn.h>
#include <libunwind.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ucontext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "platform/linux/pf_linux.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kAnswerNs = 50 * 1000000;
constexpr uint64_t kBusy = 1;

// The request in flight: its id (even, never 0), id | kBusy while the handler
// copies, 0 when none. A late answer to a withdrawn request finds another value
// and leaves the buffer alone.
std::atomic<uint64_t> s_state{0};
PfSample* s_out;
void (*s_in_thread)(void*);
void* s_in_thread_arg;
sem_t s_done;
int s_signo;

// The stack belongs to a running thread: the sanitizer's bookkeeping of its
// frames says nothing about reading it as plain bytes, and volatile keeps the
// compiler from turning the loop into an intercepted memcpy.
__attribute__((no_sanitize("address"))) void copy_stack(uint8_t* to, uintptr_t from, size_t bytes) {
    if (from % 8 == 0 && bytes % 8 == 0) {
        auto* src = reinterpret_cast<const volatile uint64_t*>(from);
        auto* dst = reinterpret_cast<uint64_t*>(to);
        for (size_t i = 0; i < bytes / 8; ++i) dst[i] = src[i];
    } else {
        auto* src = reinterpret_cast<const volatile uint8_t*>(from);
        for (size_t i = 0; i < bytes; ++i) to[i] = src[i];
    }
}

// The interrupted frame and its callers, outward, until the unwinder finds no
// caller, a program counter of 0 or a stack pointer off the thread's stack.
int unwind_frames(unw_context_t* context, const PfStackBounds& b, uintptr_t* out) {
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0) return 0;
    int n = 0;
    for (;;) {
        unw_word_t pc = 0, sp = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || unw_get_reg(&cursor, UNW_REG_SP, &sp) != 0) break;
        if (pc == 0 || sp < b.low || sp >= b.high) break;
        out[n++] = uintptr_t(pc);
        if (n == kPfTraceFrames || unw_step(&cursor) <= 0) break;
    }
    return n;
}

// Async-signal-safe only: no allocation, no locks, no stdio.
void on_sample(int, siginfo_t* info, void* uc_void) {
    if (info->si_code != SI_QUEUE) return;
    uint64_t id = uint64_t(uintptr_t(info->si_value.sival_ptr));
    uint64_t expected = id;
    if (id == 0 || !s_state.compare_exchange_strong(expected, id | kBusy)) return;
    int saved_errno = errno;
    const auto& regs = static_cast<ucontext_t*>(uc_void)->uc_mcontext.gregs;
    PfSample& s = *s_out;
    s.ip = uintptr_t(regs[REG_RIP]);
    s.sp = uintptr_t(regs[REG_RSP]);
    s.fp = uintptr_t(regs[REG_RBP]);
    // Threads the platform layer did not start have no known bounds, and a
    // thread on its fault stack is not on its own stack: copy nothing then.
    const PfStackBounds& b = t_stack_bounds;
    size_t n = 0;
    if (b.high && s.sp >= b.low && s.sp < b.high) n = std::min<size_t>(b.high - s.sp, sizeof s.stack);
    copy_stack(s.stack, s.sp, n);
    s.stack_bytes = n;
    s.trace_frames = n ? unwind_frames(static_cast<unw_context_t*>(uc_void), b, s.trace) : 0;
    if (s_in_thread) s_in_thread(s_in_thread_arg);
    s_state.store(0, std::memory_order_release);
    sem_post(&s_done);
    errno = saved_errno;
}

void install() {
    if (sem_init(&s_done, 0, 0) != 0) return;
    // The unwinder sets itself up on first use, with a lock: not in the handler.
    unw_context_t here;
    unw_cursor_t cursor;
    if (unw_getcontext(&here) == 0 && unw_init_local(&cursor, &here) == 0) unw_step(&cursor);
    struct sigaction sa{};
    sa.sa_sigaction = on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    int signo = SIGRTMIN + 2;
    if (sigaction(signo, &sa, nullptr) == 0) s_signo = signo;
}

timespec deadline_after(int64_t ns) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t at = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + ns;
    return {time_t(at / 1000000000), long(at % 1000000000)};
}

// The handler's copies are ours once the semaphore is posted. The handler's
// last store to the request state says so in the language's terms too, for
// checkers that do not know sem_clockwait (ThreadSanitizer).
bool answered() {
    s_state.load(std::memory_order_acquire);
    return true;
}

}  // namespace

bool pf_thread_sample(PfThread thread, PfSample& out, void (*in_thread)(void*), void* arg) {
    static std::once_flag once;
    std::call_once(once, install);
    if (!s_signo) return false;

    static std::mutex one_at_a_time;
    static uint64_t last_id;
    std::lock_guard<std::mutex> lock(one_at_a_time);
    uint64_t id = last_id += 2;
    s_out = &out;
    s_in_thread = in_thread;
    s_in_thread_arg = arg;
    s_state.store(id);
    sigval value;
    value.sival_ptr = reinterpret_cast<void*>(uintptr_t(id));
    if (pthread_sigqueue(pthread_t(thread), s_signo, value) != 0) {
        s_state.store(0);
        return false;
    }
    timespec deadline = deadline_after(kAnswerNs);
    for (;;) {
        if (sem_clockwait(&s_done, CLOCK_MONOTONIC, &deadline) == 0) return answered();
        if (errno != EINTR) break;
    }
    uint64_t expected = id;
    if (s_state.compare_exchange_strong(expected, 0)) return false;
    // The answer came just as the wait ended and is being copied: take it.
    while (sem_wait(&s_done) != 0) {
    }
    return answered();
}

bool pf_module_of(uintptr_t address, std::string& file, uintptr_t& base) {
    const char* name;
    if (!pf_module_at(address, &name, &base)) return false;
    file = name;
    return true;
}

const PfImage& pf_exe_image() {
    static const PfImage image = [] {
        PfImage im;
        // The first object reported is the executable itself.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) -> int {
                auto& im = *static_cast<PfImage*>(data);
                uintptr_t low = UINTPTR_MAX, high = 0, text_low = UINTPTR_MAX, text_high = 0;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD) continue;
                    low = std::min<uintptr_t>(low, ph.p_vaddr);
                    high = std::max<uintptr_t>(high, ph.p_vaddr + ph.p_memsz);
                    if (ph.p_flags & PF_X) {
                        text_low = std::min<uintptr_t>(text_low, ph.p_vaddr);
                        text_high = std::max<uintptr_t>(text_high, ph.p_vaddr + ph.p_memsz);
                    }
                }
                if (high == 0) return 1;
                im.linked_base = low;
                im.low = info->dlpi_addr + low;
                im.high = info->dlpi_addr + high;
                if (text_high) {
                    im.text_low = info->dlpi_addr + text_low;
                    im.text_high = info->dlpi_addr + text_high;
                }
                return 1;
            },
            &im);
        return im;
    }();
    return image;
}
