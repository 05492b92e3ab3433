// Guest threads on host threads: every guest thread gets a host thread of its
// own, and exactly one of them (g_running) runs guest code at a time. Loading
// another thread's context hands the run token over and parks the caller.
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

std::mutex g_mx;
HostThread* g_running = nullptr;
std::map<uint32_t, HostThread*> g_by_ctx;
std::map<uint32_t, bool> g_fresh;
thread_local HostThread* t_self = nullptr;

static PPCFunc orig_OSSaveContext;
static PPCFunc orig_OSCreateThread;

static constexpr size_t kGuestStackReserve = 0x4000000;  // 64 MiB, committed as touched

namespace {
struct ThreadStart {
    HostThread* self;
    uint32_t start;  // 0: resume at the guest context's SRR0
};

uint64_t mem_r64(uint32_t a) { return uint64_t(mem_r32(a)) << 32 | mem_r32(a + 4); }

void load_guest_context(PPCContext& ctx, uint32_t r) {
    for (int i = 0; i < 32; ++i) {
        ctx.gpr[i] = mem_r32(r + OSCTX_GPR + 4 * i);
        ctx.fpr[i] = mem_r64(r + OSCTX_FPR + 8 * i);
        ctx.ps1[i] = mem_r64(r + OSCTX_PS1 + 8 * i);
    }
    os_set_cr(ctx, mem_r32(r + OSCTX_CR));
    ctx.lr = mem_r32(r + OSCTX_LR);
    ctx.ctr = mem_r32(r + OSCTX_CTR);
    os_set_xer(ctx, mem_r32(r + OSCTX_XER));
    ctx.fpscr = mem_r32(r + OSCTX_FPSCR);
    ctx.msr = mem_r32(r + OSCTX_SRR1);
    for (int i = 0; i < 8; ++i) ctx.gqr[i] = mem_r32(r + OSCTX_GQR + 4 * i);
}

// Waits, holding g_mx through `lock`, until this thread holds the run token;
// ends the thread instead when its guest thread was created anew.
void wait_for_token(std::unique_lock<std::mutex>& lock, HostThread* self) {
    self->wake.wait(lock, [self] { return g_running == self || self->exit; });
    if (self->exit) throw ThreadExit{};
}

void host_thread(void* arg) {
    ThreadStart s = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    HostThread* self = s.self;
    // An idle guest thread times its own decrementer interrupts.
    pf_thread_precise_waits();
    t_self = self;
    t_ppc = &self->context;
    try {
        {
            std::unique_lock<std::mutex> lock(g_mx);
            wait_for_token(lock, self);
        }
        uint32_t start = s.start ? s.start : mem_r32(self->guest_ctx + OSCTX_SRR0);
        uint32_t exit_path = self->context.lr;
        ppc_call_indirect(self->context, start);
        if (!self->guest_ctx) rt_die("the main thread returned from %08X", start);
        ppc_call_indirect(self->context, exit_path);
        rt_die("thread %08X: OSExitThread returned", self->guest_ctx);
    } catch (const ThreadExit&) {
    }
}

void start_host_thread(HostThread* t, uint32_t start) {
    auto* s = new ThreadStart{t, start};
    if (!pf_thread_start(host_thread, s, kGuestStackReserve, &t->handle)) {
        delete s;
        rt_die("cannot create a host thread");
    }
}

void hle_OSLoadContext(PPCContext& ctx) {
    uint32_t r = ctx.gpr[3];
    mem_w16(r + OSCTX_STATE, mem_r16(r + OSCTX_STATE) & ~OSCTX_STATE_EXC);
    HostThread* self = t_self;
    if (!self->interrupts.empty() && self->interrupts.back() == r) throw InterruptReturn{r};
    if (r == self->guest_ctx) return;

    std::unique_lock<std::mutex> lock(g_mx);
    HostThread* target;
    if (auto fresh = g_fresh.find(r); fresh != g_fresh.end()) {
        g_fresh.erase(fresh);
        // The guest created this thread object anew: its old host thread ends.
        if (auto old = g_by_ctx.find(r); old != g_by_ctx.end()) {
            old->second->exit = true;
            old->second->wake.notify_one();
        }
        target = new HostThread;
        target->guest_ctx = r;
        target->current = &target->context;
        load_guest_context(target->context, r);
        g_by_ctx[r] = target;
        start_host_thread(target, 0);
    } else if (auto it = g_by_ctx.find(r); it != g_by_ctx.end()) {
        target = it->second;
    } else {
        rt_die("OSLoadContext(%08X): no thread carries this context", r);
    }
    g_running = target;
    target->wake.notify_one();
    wait_for_token(lock, self);
}

void hle_OSSaveContext(PPCContext& ctx) {
    if (ctx.gpr[3] != t_self->guest_ctx) adopt(ctx.gpr[3]);
    orig_OSSaveContext(ctx);
}

void hle_OSCreateThread(PPCContext& ctx) {
    uint32_t thread = ctx.gpr[3];
    orig_OSCreateThread(ctx);
    if (ctx.gpr[3]) {
        std::lock_guard<std::mutex> lock(g_mx);
        g_fresh[thread] = true;
    }
}
}  // namespace

void adopt(uint32_t a) {
    std::lock_guard<std::mutex> lock(g_mx);
    HostThread* self = t_self;
    if (self->guest_ctx && self->guest_ctx != a)
        rt_die("host thread of context %08X found running context %08X", self->guest_ctx, a);
    self->guest_ctx = a;
    g_by_ctx[a] = self;
}

void os_install() {
    pf_fault_install(on_crash);
    ppc_hook("OSLoadContext", hle_OSLoadContext);
    orig_OSSaveContext = ppc_hook("OSSaveContext", hle_OSSaveContext);
    orig_OSCreateThread = ppc_hook("OSCreateThread", hle_OSCreateThread);
    if (!orig_OSSaveContext || !orig_OSCreateThread) rt_die("the OS hooks are missing from the build");
    os_install_guest_hooks();
    os_start_clock();
}

PfThread os_start_main(uint32_t entry) {
    auto* t = new HostThread;
    t->context.msr = 0x2032;  // FP, IR, DR, RI; interrupts stay off until the guest OS enables them
    t->current = &t->context;
    // The handle is written under g_mx, where the profiler reads it.
    std::lock_guard<std::mutex> lock(g_mx);
    g_running = t;
    start_host_thread(t, entry);
    return t->handle;
}
