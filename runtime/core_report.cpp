// The two reporting primitives: a log line and the fatal error.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"

thread_local PPCContext* t_ppc = nullptr;

// Standard error is unbuffered in every process the runtime is part of: the
// Windows C library buffers it fully when it is a file or a pipe, and a
// process that ends through pf_exit_now would lose the lines still buffered.
static const int s_stderr_unbuffered = setvbuf(stderr, nullptr, _IONBF, 0);

// Formats twice: the first pass only measures, on a copy because vsnprintf uses up the list it is
// given. A formatting error gives an empty string.
static std::string format_v(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, format, args);
    return s;
}

static void log_v(const char* format, va_list args) {
    std::string line = format_v(format, args) + '\n';
    // One write, so that lines from different threads do not interleave.
    fwrite(line.data(), 1, line.size(), stderr);
}

void rt_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_v(format, args);
    va_end(args);
}

void rt_log_once(std::atomic<bool>& logged, const char* format, ...) {
    if (logged.load(std::memory_order_relaxed) || logged.exchange(true, std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    log_v(format, args);
    va_end(args);
}

// No terminating zero is stored, so readers must go by length.
RtLine& RtLine::str(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
    return *this;
}

// Digits come out lowest first and are then copied backwards: hex(0x2C, 4) appends 002C. The do
// loop gives zero its one digit, and padding stops at 16.
RtLine& RtLine::hex(uint64_t value, int min_digits, bool lower) {
    const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = digits[value & 15];
        value >>= 4;
    } while (value);
    while (n < min_digits && n < 16) reversed[n++] = '0';
    while (n && length < sizeof text) text[length++] = reversed[--n];
    return *this;
}

RtLine& RtLine::dec(uint64_t value) {
    // The largest 64-bit value has 20 decimal digits.
    char reversed[20];
    int n = 0;
    do {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n && length < sizeof text) text[length++] = reversed[--n];
    return *this;
}

// The end of every fatal error: the message, the guest backtrace, exit code 1.
// Plain writes only, so that it also serves the fault handler.
[[noreturn]] static void die_after(const char* message, size_t length) {
    pf_write_err(message, length);
    if (t_ppc)
        rt_backtrace_each(*t_ppc, 24, [](const RtLine& line, void*) { pf_write_err(line.text, line.length); }, nullptr);
    pf_exit_now(1);
}

void rt_die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = "tovrik: " + format_v(format, args) + "\n";
    va_end(args);
    // Pushes out buffered game output before the message, as the process ends in die_after without
    // returning here.
    fflush(stdout);
    die_after(line.data(), line.size());
}

// Builds the line on the stack, because the allocator may be what was interrupted. The copy stops
// one byte short, so the newline fits even after a full message.
void rt_die_line(const RtLine& message) {
    RtLine line;
    line.str("tovrik: ");
    for (size_t i = 0; i < message.length && line.length < sizeof line.text - 1; ++i)
        line.text[line.length++] = message.text[i];
    line.text[line.length++] = '\n';
    die_after(line.text, line.length);
}

// Folds the address first, so that the range check and the read both use the cached view. A zero
// length only flushes.
void rt_write_guest_text(uint32_t address, uint32_t length) {
    address = mem_fold_mirror(address);
    if (length && mem_mapped(address, length))
        fwrite(g_mem + address, 1, length, stdout);
    else if (length)
        rt_log("tovrik: console output of %u bytes at %08X lies outside guest memory", length, address);
    fflush(stdout);
}
