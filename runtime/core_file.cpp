// Host paths, and reading a whole host file: disc headers, tables and executables.
#include <cstdio>

#include "runtime/core.h"
#include "runtime/core_path.h"

std::string rt_host_path(const std::string& path) {
    if (path.empty()) return path;
    return rt_fs_text(rt_fs_path(path).lexically_normal());
}

bool rt_read_file(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* f = std::fopen(rt_host_path(path).c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    // A folder opens but does not read: that is no file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) out.clear();
    // Exactly sized, so that a read past the end is an overflow the sanitizer sees.
    out.shrink_to_fit();
    return ok;
}
