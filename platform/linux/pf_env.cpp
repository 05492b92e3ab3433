#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

const char* pf_getenv(const char* name) { return std::getenv(name); }

bool pf_make_dirs(const std::string& path) {
    if (path.empty()) return false;
    // Create each prefix that ends at a separator, then the whole path.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string prefix = path.substr(0, i);
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
std::atomic<int> g_exit_count{0};
void (*g_exit_routines[8])();
}  // namespace

void pf_at_exit(void (*routine)()) {
    int i = g_exit_count.load();
    if (i < 8) {
        g_exit_routines[i] = routine;
        g_exit_count.store(i + 1);
    }
}

void pf_exit_now(int code) {
    for (int i = g_exit_count.exchange(0); i-- > 0;) g_exit_routines[i]();
    _exit(code);
}
