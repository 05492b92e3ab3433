// The crash report: the last handler of a host fault nothing else took. It runs
// in the signal handler, so it formats into fixed buffers and writes plainly.
#include <atomic>
#include <cstring>

#include "launcher/launch.h"
#include "runtime/core.h"

namespace {

std::atomic<int> once{0};
std::atomic<bool> written{false};

constexpr int kMaxFrames = 48;
// How long a second faulting thread waits for the report before its own fault ends the process.
constexpr int64_t kWaitNs = 2000000000;

void write(const RtLine& l) { pf_write_err(l.text, l.length); }

}  // namespace

CrashText where(uintptr_t address) {
    RtLine l;
    const char* file;
    uintptr_t base;
    if (pf_module_at(address, &file, &base)) {
        // Either separator: Windows names its own files with "\".
        const char* name = file;
        for (const char* c = file; *c; ++c)
            if (*c == '/' || *c == '\\') name = c + 1;
        l.str(name).str("+0x").hex(address - base, 1, true);
    } else {
        l.str("0x").hex(address, 1, true);
    }
    CrashText t;
    size_t n = l.length < sizeof t.text ? l.length : sizeof t.text - 1;
    std::memcpy(t.text, l.text, n);
    t.text[n] = 0;
    return t;
}

void crash_filter(const PfCrash& crash) {
    if (once.exchange(1)) {
        // Another thread is writing the report: let it finish before this fault ends the process.
        for (int64_t waited = 0; !written.load() && waited < kWaitNs; waited += 1000000) pf_sleep_ns(1000000);
        return;
    }
    // The code is the exception's, or on a host of signals the signal number in its place.
    write(RtLine()
              .str("\n==== CRASH ====\nPlumbrook 1.1: exception 0x")
              .hex(uint32_t(crash.code), 8)
              .str(" at ")
              .str(where(crash.pc).text)
              .str("\n"));
    if (crash.access == 3) {
        write(RtLine().str("general-protection fault, address unknown (a non-canonical pointer or a privileged "
                           "instruction)\n"));
    } else if (crash.access >= 0) {
        const char* kind = crash.access == 0 ? "read of" : crash.access == 1 ? "write to" : "execute of";
        write(RtLine().str(kind).str(" address 0x").hex(crash.address, 1, true).str("\n"));
    }
    uintptr_t frames[kMaxFrames];
    int n = pf_backtrace(frames, kMaxFrames);
    for (int i = 0; i < n; ++i)
        write(RtLine().str("  #").dec(unsigned(i)).str(" ").str(where(frames[i]).text).str("\n"));
    write(RtLine().str("==== END CRASH (attach this file to the issue) ====\n"));
    written.store(true);
}
