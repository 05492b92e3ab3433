/*
 * Serves the platform layer's requests for environment, folders, descriptor limits, raw output,
 * random bytes, exit and CPU time through libc and Linux system calls. The output and random loops
 * carry on after a partial transfer and retry when a signal interrupts them. pf_at_exit and
 * pf_exit_now share g_pf_exit_routines, so a routine must be registered before the exit call.
 */
#include "platform/pf_common.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char* pf_getenv(const char* name) { return std::getenv(name); }

bool pf_make_dirs(const std::string& path) {
    if (path.empty()) return false;
    // Create each prefix that ends at a separator, then the whole path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string prefix = path.substr(0, i);
            // For "/a/b" this tries "/a", then "/a/b"; folders already there are fine.
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The fonts packages install, each in a folder of its own under this one.
std::string pf_system_font_dir() { return "/usr/share/fonts"; }

void pf_raise_file_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void pf_write_err(const char* data, size_t bytes) {
    while (bytes) {
        ssize_t n = write(2, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        bytes -= size_t(n);
    }
}

bool pf_random_bytes(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= size_t(got);
    }
    return true;
}

void pf_at_exit(void (*routine)()) { g_pf_exit_routines.add(routine); }

void pf_exit_now(int code) {
    g_pf_exit_routines.run();
    // _exit skips atexit handlers and stdio flushing, so callers flush beforehand.
    _exit(code);
}

double pf_process_cpu_seconds() {
    rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
