#include "platform/platform.h"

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

void pf_exit_now(int code) { _exit(code); }
