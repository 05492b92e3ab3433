// The two reporting primitives: a log line and the fatal error.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"

thread_local PPCContext* t_ppc = nullptr;

static std::string format_v(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(s.data(), s.size() + 1, format, args);
    return s;
}

void rt_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = format_v(format, args);
    va_end(args);
    line += '\n';
    // One write, so that lines from different threads do not interleave.
    fwrite(line.data(), 1, line.size(), stderr);
}

void rt_die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = "tovrik: " + format_v(format, args) + "\n";
    va_end(args);
    fwrite(line.data(), 1, line.size(), stderr);
    if (t_ppc) rt_backtrace(*t_ppc, stderr, 24);
    fflush(stderr);
    fflush(stdout);
    pf_exit_now(1);
}

void rt_write_guest_text(uint32_t address, uint32_t length) {
    if (address >= 0xC0000000 && address < 0xE0000000) address -= 0x40000000;
    if (length && mem_mapped(address, length))
        fwrite(g_mem + address, 1, length, stdout);
    else if (length)
        rt_log("tovrik: console output of %u bytes at %08X lies outside guest memory", length, address);
    fflush(stdout);
}
