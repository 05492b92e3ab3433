// Thread sampling and image lookup for the profiler. The thread is suspended
// while its registers and its stack are copied, then resumed; its frames are
// walked afterwards, on the copy, with the unwind tables (which take the
// loader's lock, which the suspended thread may have held).
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

// The thread information block's stack fields, at fixed offsets of the TEB.
constexpr size_t kTebStackBase = 0x08, kTebDeallocationStack = 0x1478;

using QueryThread = NTSTATUS(NTAPI*)(HANDLE, THREADINFOCLASS, void*, ULONG, ULONG*);

struct BasicInformation {
    NTSTATUS exit_status;
    void* teb;
    CLIENT_ID client;
    ULONG_PTR affinity;
    LONG priority, base_priority;
};

// The stack is a running thread's: volatile keeps the copy a plain loop of reads.
void copy_stack(uint8_t* to, uintptr_t from, size_t bytes) {
    auto* src = reinterpret_cast<const volatile uint64_t*>(from);
    auto* dst = reinterpret_cast<uint64_t*>(to);
    for (size_t i = 0; i < bytes / 8; ++i) dst[i] = src[i];
}

// The walk's copy of the stack: all of its used part, from sp to the stack's
// end, at the offset it has on the thread's stack, so that whatever the
// unwinder reads of a frame lies inside it (a frame may be larger than the
// part of the stack a sample hands back). Made before the thread is
// suspended, since allocating may take a lock it holds; grown, never shrunk.
struct StackCopy {
    uint8_t* base = nullptr;
    size_t bytes = 0;
};

bool fit_copy(StackCopy& copy, size_t bytes) {
    if (bytes <= copy.bytes) return true;
    // Committed pages take memory only once touched: most of a stack is never used.
    auto* fresh = static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!fresh) return false;
    if (copy.base) VirtualFree(copy.base, 0, MEM_RELEASE);
    copy.base = fresh;
    copy.bytes = bytes;
    return true;
}

// Program counters of the interrupted frame and its callers, walked on the
// copy of [sp, high) at `copy`: registers that point into that part of the
// stack are moved onto the copy before each step, so the unwinder reads the
// frames as they were.
int unwind_copy(CONTEXT context, uintptr_t high, uint8_t* copy, PfSample& s) {
    const uintptr_t low = s.sp;
    const intptr_t shift = intptr_t(uintptr_t(copy)) - intptr_t(low);
    DWORD64* regs[] = {&context.Rax, &context.Rcx, &context.Rdx, &context.Rbx, &context.Rsp, &context.Rbp,
                       &context.Rsi, &context.Rdi, &context.R8,  &context.R9,  &context.R10, &context.R11,
                       &context.R12, &context.R13, &context.R14, &context.R15};
    auto onto_copy = [&] {
        for (DWORD64* r : regs)
            if (*r >= low && *r < high) *r = DWORD64(intptr_t(*r) + shift);
    };
    const uintptr_t copy_low = uintptr_t(copy), copy_high = copy_low + (high - low);
    onto_copy();
    int n = 0;
    for (;;) {
        DWORD64 pc = context.Rip, sp = context.Rsp;
        if (pc == 0 || sp < copy_low || sp >= copy_high) break;
        s.trace[n++] = uintptr_t(pc);
        if (n == kPfTraceFrames) break;
        if (sp + 8 > copy_high) break;
        pf_win_unwind_step(context);
        onto_copy();
    }
    return n;
}

}  // namespace

void pf_win_unwind_step(CONTEXT& context) {
    DWORD64 image = 0, pc = context.Rip;
    if (PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(pc, &image, nullptr)) {
        void* handler_data;
        DWORD64 frame;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image, pc, fn, &context, &handler_data, &frame, nullptr);
    } else {
        // A leaf without unwind data: its return address is on top.
        context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
        context.Rsp += 8;
    }
}

bool pf_win_stack_bounds(HANDLE thread, uintptr_t* low, uintptr_t* high) {
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    BasicInformation info{};
    if (!query || query(thread, THREADINFOCLASS(0), &info, sizeof info, nullptr) < 0 || !info.teb) return false;
    const auto* teb = static_cast<const uint8_t*>(info.teb);
    *high = *reinterpret_cast<const uintptr_t*>(teb + kTebStackBase);
    *low = *reinterpret_cast<const uintptr_t*>(teb + kTebDeallocationStack);
    return *high > *low;
}

bool pf_thread_sample(PfThread thread, PfSample& out, void (*in_thread)(void*), void* arg) {
    static std::mutex one_at_a_time;
    static StackCopy stack_copy;
    std::lock_guard<std::mutex> lock(one_at_a_time);
    HANDLE h = reinterpret_cast<HANDLE>(uintptr_t(thread));
    uintptr_t low = 0, high = 0;
    // Without a copy to walk on, the sample is its registers only.
    if (!pf_win_stack_bounds(h, &low, &high) || !fit_copy(stack_copy, high - low)) low = high = 0;
    static CONTEXT context alignas(16);
    context = CONTEXT{};
    context.ContextFlags = CONTEXT_FULL;
    if (GetThreadId(h) == GetCurrentThreadId()) {
        RtlCaptureContext(&context);
    } else {
        if (SuspendThread(h) == DWORD(-1)) return false;
        // Suspension is complete only once the context has been read.
        if (!GetThreadContext(h, &context)) {
            ResumeThread(h);
            return false;
        }
    }
    out.ip = uintptr_t(context.Rip);
    out.sp = uintptr_t(context.Rsp);
    out.fp = uintptr_t(context.Rbp);
    const bool on_stack = high && out.sp >= low && out.sp < high;
    const size_t used = on_stack ? (high - out.sp) & ~size_t(7) : 0;
    uint8_t* copy = used ? stack_copy.base + (out.sp - low) : nullptr;
    if (used) copy_stack(copy, out.sp, used);
    // Still stopped: whatever the thread's state holds is as it was interrupted.
    if (in_thread) in_thread(arg);
    if (GetThreadId(h) != GetCurrentThreadId()) ResumeThread(h);
    out.stack_bytes = std::min(used, sizeof out.stack);
    if (used) memcpy(out.stack, copy, out.stack_bytes);
    out.trace_frames = used ? unwind_copy(context, out.sp + used, copy, out) : 0;
    return true;
}

bool pf_module_of(uintptr_t address, std::string& file, uintptr_t& base) {
    HMODULE module;
    // A null address would name the executable: the system takes it for "this program".
    if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module))
        return false;
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (n == 0) return false;
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    file = pf_win_utf8(name);
    base = uintptr_t(module);
    return true;
}

const PfImage& pf_exe_image() {
    static const PfImage image = [] {
        PfImage im;
        const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        im.low = uintptr_t(base);
        im.high = im.low + nt->OptionalHeader.SizeOfImage;
        uintptr_t text_low = UINTPTR_MAX, text_high = 0;
        const IMAGE_SECTION_HEADER* sec = IMAGE_FIRST_SECTION(nt);
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++sec) {
            if (!(sec->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
            text_low = std::min<uintptr_t>(text_low, im.low + sec->VirtualAddress);
            text_high = std::max<uintptr_t>(text_high, im.low + sec->VirtualAddress + sec->Misc.VirtualSize);
        }
        if (text_high) {
            im.text_low = text_low;
            im.text_high = text_high;
        }
        // The loader writes the actual base into the mapped header when it
        // moves an image: the base as linked is in the file.
        im.linked_base = uintptr_t(nt->OptionalHeader.ImageBase);
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        if (n && n < MAX_PATH) {
            if (FILE* f = _wfopen(path, L"rb")) {
                IMAGE_DOS_HEADER d;
                IMAGE_NT_HEADERS64 h;
                if (fread(&d, sizeof d, 1, f) == 1 && fseek(f, d.e_lfanew, SEEK_SET) == 0 &&
                    fread(&h, sizeof h, 1, f) == 1 && h.Signature == IMAGE_NT_SIGNATURE)
                    im.linked_base = uintptr_t(h.OptionalHeader.ImageBase);
                fclose(f);
            }
        }
        return im;
    }();
    return image;
}
