// Host faults through the vectored exception handler, the crash report through
// the unhandled-exception filter, and stack capture and module lookup for both.
#include <atomic>
#include <csignal>

#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

// Runs fn(arg) with the stack pointer at `top`, then returns on the caller's
// stack. The frame pointer keeps the caller's stack, so unwinding passes through.
extern "C" void pf_win_call_on_stack(void (*fn)(void*), void* arg, void* top);
asm(R"(
    .text
    .globl pf_win_call_on_stack
    .def pf_win_call_on_stack; .scl 2; .type 32; .endef
    .seh_proc pf_win_call_on_stack
pf_win_call_on_stack:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    .seh_endprologue
    movq %r8, %rsp
    subq $32, %rsp
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movq %rbp, %rsp
    popq %rbp
    retq
    .seh_endproc
)");

namespace {

// The stack the handlers run on: a fault may come from a thread whose own
// stack is spent, and the system keeps too little of it for a report.
constexpr size_t kFaultStackBytes = 128 * 1024;

DWORD fault_stack_slot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

// On the thread's fault stack where it has one, else on its own.
void run_on_fault_stack(void (*fn)(void*), void* arg) {
    DWORD slot = fault_stack_slot();
    auto* stack = slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<uint8_t*>(TlsGetValue(slot));
    if (stack)
        pf_win_call_on_stack(fn, arg, stack + kFaultStackBytes);
    else
        fn(arg);
}

PfFaultHandler s_handler;
PfCrashHandler s_last;

// A TLS slot rather than thread_local: the compiler's thread-locals may
// allocate on first use, which the handler must not.
DWORD s_in_handler_slot = TLS_OUT_OF_INDEXES;
std::atomic<bool> s_in_handler{false};

// The exceptions that are faults; everything else (C++ exceptions, debugger
// messages, thread names) passes by untouched.
PfFaultKind kind_of(const EXCEPTION_RECORD& r, bool* is_fault) {
    *is_fault = true;
    switch (r.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
        // A general-protection fault comes as an access violation at the
        // all-ones address: the processor names none.
        if (r.NumberParameters >= 2 && r.ExceptionInformation[1] == ~ULONG_PTR(0)) return PfFaultKind::protection;
        return PfFaultKind::access;
    case EXCEPTION_IN_PAGE_ERROR:  // a mapped file's page could not be read in
        return PfFaultKind::access;
    case EXCEPTION_STACK_OVERFLOW:
        return PfFaultKind::stack_overflow;
    case EXCEPTION_PRIV_INSTRUCTION:
        return PfFaultKind::protection;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return PfFaultKind::illegal_instruction;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
        return PfFaultKind::arithmetic;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return PfFaultKind::other;
    default:
        *is_fault = false;
        return PfFaultKind::other;
    }
}

bool in_handler() { return s_in_handler_slot != TLS_OUT_OF_INDEXES && TlsGetValue(s_in_handler_slot); }
void set_in_handler(bool on) {
    if (s_in_handler_slot != TLS_OUT_OF_INDEXES) TlsSetValue(s_in_handler_slot, on ? reinterpret_cast<void*>(1) : nullptr);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& r = *info->ExceptionRecord;
    bool is_fault;
    PfFaultKind kind = kind_of(r, &is_fault);
    if (!is_fault || !s_handler) return EXCEPTION_CONTINUE_SEARCH;
    if (in_handler()) pf_exit_now(1);
    set_in_handler(true);
    // Another thread's report ends the process soon; give it two seconds.
    for (int i = 0; s_in_handler.exchange(true, std::memory_order_acquire); ++i) {
        if (i == 200) pf_exit_now(1);
        Sleep(10);
    }
    PfFault fault{kind, uintptr_t(r.ExceptionAddress), false};
    if (kind == PfFaultKind::access && r.NumberParameters >= 2) {
        // The first parameter: 0 read, 1 write, 8 execution of a page that does not allow it.
        fault.write = r.ExceptionInformation[0] == 1;
        fault.address = uintptr_t(r.ExceptionInformation[1]);
    }
    run_on_fault_stack([](void* f) { s_handler(*static_cast<PfFault*>(f)); }, &fault);
    s_in_handler.store(false, std::memory_order_release);
    set_in_handler(false);
    return EXCEPTION_CONTINUE_SEARCH;
}

PfCrash crash_record(const EXCEPTION_RECORD& r) {
    PfCrash c{int(r.ExceptionCode), uintptr_t(r.ExceptionAddress), 0, -1};
    if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2) {
        ULONG_PTR kind = r.ExceptionInformation[0];
        c.address = uintptr_t(r.ExceptionInformation[1]);
        c.access = kind == 0 ? 0 : kind == 1 ? 1 : 2;
        if (c.address == ~uintptr_t(0)) c.access = 3;
    } else if (r.ExceptionCode == EXCEPTION_PRIV_INSTRUCTION) {
        c.access = 3;
    }
    return c;
}

// The fault's default course: the process ends with the exception's code.
// Handled here rather than passed on, since a system that ignores the error
// mode (Wine) would start a debugger for the player instead. The system does
// not call this filter at all while a debugger is attached.
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    if (s_last) {
        PfCrash crash = crash_record(*info->ExceptionRecord);
        run_on_fault_stack([](void* c) { s_last(*static_cast<PfCrash*>(c)); }, &crash);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (an uncaught C++ exception ends in one) raises no exception, and
// this C library's abort would end the process with exit code 3, as if the
// program had chosen it. It is reported, and ends the process, as the
// system's own C library has abort end it: with the fast-fail status.
constexpr DWORD kFastFail = 0xC0000409;
void on_abort(int) {
    if (s_last) s_last(PfCrash{int(kFastFail), uintptr_t(__builtin_return_address(0)), 0, -1});
    TerminateProcess(GetCurrentProcess(), kFastFail);
}

void install_common() {
    static std::atomic<bool> once{false};
    pf_win_thread_setup();
    if (once.exchange(true)) return;
    s_in_handler_slot = TlsAlloc();
    // The default course of a fault ends the process with its code: no
    // error-reporting dialog and no debugger started to wait on a player.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(on_unhandled);
}

}  // namespace

void pf_win_thread_setup() {
    DWORD slot = fault_stack_slot();
    if (slot == TLS_OUT_OF_INDEXES || TlsGetValue(slot)) return;
    // Committed now: the handler must not fault on its own stack.
    if (void* stack = VirtualAlloc(nullptr, kFaultStackBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
        TlsSetValue(slot, stack);
}

void pf_win_thread_teardown() {
    DWORD slot = fault_stack_slot();
    if (slot == TLS_OUT_OF_INDEXES) return;
    if (void* stack = TlsGetValue(slot)) {
        TlsSetValue(slot, nullptr);
        VirtualFree(stack, 0, MEM_RELEASE);
    }
}

void pf_fault_install(PfFaultHandler handler) {
    install_common();
    s_handler = handler;
    // First in line: before any handler a library adds later.
    AddVectoredExceptionHandler(1, on_exception);
}

void pf_crash_install(PfCrashHandler handler) {
    install_common();
    // The first capture loads what the unwinder needs: do it now, not in the filter.
    uintptr_t warm[2];
    pf_backtrace(warm, 2);
    s_last = handler;
    std::signal(SIGABRT, on_abort);
}

// The system's own capture stops where the stack pointer leaves the thread's
// stack, so it finds nothing on the fault stack: this walk allows both.
__attribute__((noinline)) int pf_backtrace(uintptr_t* out, int max) {
    uintptr_t low = 0, high = 0, fault_low = 0;
    pf_win_stack_bounds(GetCurrentThread(), &low, &high);
    DWORD slot = fault_stack_slot();
    if (slot != TLS_OUT_OF_INDEXES) fault_low = uintptr_t(TlsGetValue(slot));
    auto on_a_stack = [&](uintptr_t sp) {
        return (sp >= low && sp + 8 <= high) || (fault_low && sp >= fault_low && sp + 8 <= fault_low + kFaultStackBytes);
    };
    CONTEXT context;
    RtlCaptureContext(&context);
    // The captured frame is this function's: start at its caller.
    int n = -1;
    while (n < max && context.Rip && on_a_stack(uintptr_t(context.Rsp))) {
        if (n >= 0) out[n] = uintptr_t(context.Rip);
        ++n;
        pf_win_unwind_step(context);
    }
    return n < 0 ? 0 : n;
}

bool pf_module_at(uintptr_t address, const char** file, uintptr_t* base) {
    // The report names a few frames at a time and writes each at once: a ring
    // of buffers keeps each name valid long enough without allocating.
    static char names[8][MAX_PATH * 3];
    static std::atomic<unsigned> next{0};
    HMODULE module;
    // A null address would name the executable: the system takes it for "this program".
    if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module))
        return false;
    wchar_t wide[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    char* name = names[next.fetch_add(1) % 8];
    int m = WideCharToMultiByte(CP_UTF8, 0, wide, int(n), name, int(sizeof names[0]) - 1, nullptr, nullptr);
    if (m <= 0) return false;
    name[m] = 0;
    *file = name;
    *base = uintptr_t(module);
    return true;
}
