// The crash report: the last handler of a host fault nothing else took. It runs
// in the signal handler, so it formats into fixed buffers and writes plainly.
#include <atomic>
#include <cstring>

#include "launcher/launch.h"

namespace {

std::atomic<int> once{0};
std::atomic<bool> written{false};

constexpr int kMaxFrames = 48;
// How long a second faulting thread waits for the report before its own fault ends the process.
constexpr int64_t kWaitNs = 2000000000;

// A line being formatted, cut short rather than overrun.
struct Line {
    char buf[512];
    size_t n = 0;
    Line& text(const char* s) {
        while (*s && n < sizeof buf) buf[n++] = *s++;
        return *this;
    }
    Line& hex(uint64_t v, int min_digits, bool upper = false) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char d[16];
        int k = 0;
        do {
            d[k++] = digits[v & 15];
            v >>= 4;
        } while (v || k < min_digits);
        while (k > 0 && n < sizeof buf) buf[n++] = d[--k];
        return *this;
    }
    Line& dec(uint64_t v) {
        char d[20];
        int k = 0;
        do {
            d[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k > 0 && n < sizeof buf) buf[n++] = d[--k];
        return *this;
    }
    void write() const { pf_write_err(buf, n); }
};

}  // namespace

CrashText where(uintptr_t address) {
    Line l;
    const char* file;
    uintptr_t base;
    if (pf_module_at(address, &file, &base)) {
        const char* slash = std::strrchr(file, '/');
        l.text(slash ? slash + 1 : file).text("+0x").hex(address - base, 1);
    } else {
        l.text("0x").hex(address, 1);
    }
    CrashText t;
    size_t n = l.n < sizeof t.text ? l.n : sizeof t.text - 1;
    std::memcpy(t.text, l.buf, n);
    t.text[n] = 0;
    return t;
}

void crash_filter(const PfCrash& crash) {
    if (once.exchange(1)) {
        // Another thread is writing the report: let it finish before this fault ends the process.
        for (int64_t waited = 0; !written.load() && waited < kWaitNs; waited += 1000000) pf_sleep_ns(1000000);
        return;
    }
    Line head;
    // The code is the signal number, written where a system exception code would stand.
    head.text("\n==== CRASH ====\nPlumbrook 1.1: exception 0x")
        .hex(uint32_t(crash.code), 8, true)
        .text(" at ")
        .text(where(crash.pc).text)
        .text("\n")
        .write();
    if (crash.access >= 0) {
        const char* kind = crash.access == 0 ? "read of" : crash.access == 1 ? "write to" : "execute of";
        Line().text(kind).text(" address 0x").hex(crash.address, 1).text("\n").write();
    }
    uintptr_t frames[kMaxFrames];
    int n = pf_backtrace(frames, kMaxFrames);
    for (int i = 0; i < n; ++i) Line().text("  #").dec(unsigned(i)).text(" ").text(where(frames[i]).text).text("\n").write();
    Line().text("==== END CRASH (attach this file to the issue) ====\n").write();
    written.store(true);
}
