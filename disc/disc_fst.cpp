// The file-system table: 12-byte entries, then NUL-terminated names. Both come
// from the disc, so every index, offset and name is checked before it is used:
// nothing is read outside g_fst, and no name may lead a host path out of files/.
#include "disc/disc_fst.h"

#include <cstdarg>
#include <cstdio>
#include <set>
#include <vector>

#include "disc/disc.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"

namespace {

// Longer than any path the host can open; also bounds what a deeply nested table costs.
constexpr size_t k_path_max = 4096;

PF_PRINTF_FORMAT(1, 2) void warn_once(const char* format, ...) {
    static std::set<std::string> seen;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (seen.insert(line).second) rt_log("%s", line);
}

// The name at offset `at` of the whole table, when its terminator lies inside it.
bool fst_name(uint64_t at, std::string& name) {
    if (at >= g_fst.size()) return false;
    const uint8_t* begin = g_fst.data() + at;
    const uint8_t* end = g_fst.data() + g_fst.size();
    const uint8_t* nul = begin;
    while (nul < end && *nul) ++nul;
    if (nul == end) return false;
    name.assign(begin, nul);
    return true;
}

bool safe_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// For the log line only: control bytes would break it.
std::string printable(const std::string& s) {
    std::string out = s.substr(0, 64);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

struct OpenDir {
    uint32_t end;       // first entry after the directory
    size_t prefix_len;  // length of the shared prefix inside this directory
};

}  // namespace

void disc_walk_fst(const std::string& folder) {
    const std::string table = folder + "/sys/fst.bin";
    const uint32_t n = mem_be32(g_fst.data() + 8);
    // The names follow the entries, so a count past the table also loses every name.
    if (uint64_t(n) * 12 > g_fst.size()) {
        warn_once("disc: %s: %u entries do not fit in its %zu bytes: no files", table.c_str(), n,
                  g_fst.size());
        return;
    }
    const uint64_t names = uint64_t(n) * 12;
    const std::string files = folder + "/files/";

    std::string prefix;
    std::vector<OpenDir> open{{n, 0}};
    std::string name;
    for (uint32_t i = 1; i < n; ++i) {
        // The root's end is n, so it is never popped.
        while (open.size() > 1 && i >= open.back().end) open.pop_back();
        prefix.resize(open.back().prefix_len);

        const uint8_t* e = g_fst.data() + uint64_t(i) * 12;
        const bool dir = e[0] != 0;
        const uint32_t name_at = uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
        const uint32_t word1 = mem_be32(e + 4), word2 = mem_be32(e + 8);

        const char* problem = nullptr;
        if (!fst_name(names + name_at, name)) {
            problem = "has no name inside the table";
            name.clear();
        } else if (!safe_name(name)) {
            problem = "has an unsafe name";
        } else if (files.size() + prefix.size() + name.size() >= k_path_max) {
            problem = "has a path too long for the host";
        }

        if (dir) {
            // Each directory must end after itself, so that skipping it always moves on.
            uint32_t end = word2;
            if (end <= i) {
                warn_once("disc: %s: directory %u ends at entry %u: taken as empty", table.c_str(), i,
                          end);
                end = i + 1;
            } else if (end > n) {
                warn_once("disc: %s: directory %u ends at entry %u, past the last entry %u: cut there",
                          table.c_str(), i, end, n - 1);
                end = n;
            }
            if (problem) {
                warn_once("disc: %s: directory %u %s \"%s\": its %u entries are skipped", table.c_str(), i,
                          problem, printable(name).c_str(), end - i - 1);
                i = end - 1;
                continue;
            }
            prefix += name;
            prefix += '/';
            open.push_back({end, prefix.size()});
            continue;
        }

        if (problem) {
            warn_once("disc: %s: entry %u %s \"%s\": skipped", table.c_str(), i, problem,
                      printable(name).c_str());
            continue;
        }
        if (word2 == 0) continue;
        g_regions.push_back({uint64_t(word1) << g_shift, word2, files + prefix + name});
    }
}
