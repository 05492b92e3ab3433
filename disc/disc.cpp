// The disc's byte layout rebuilt from the extracted folder: fixed regions for
// sys/, one region per file of the file-system table, reads served over them.
#include "disc/disc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "disc/disc_fst.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/core_path.h"
#include "runtime/mem.h"

std::vector<uint8_t> g_boot;
std::vector<uint8_t> g_fst;
int g_shift = 0;
std::vector<Region> g_regions;

namespace {

constexpr uint32_t k_gamecube_magic = 0xC2339F3D;
// The header must reach past the words at 0x1C, 0x420 and 0x424 read below; the table must hold
// one 12-byte entry, because disc_walk_fst reads the entry count at byte 8 without a size check.
constexpr size_t k_boot_min = 0x440, k_fst_min = 12;

// Files opened by disc_read. A disc holds more files than a process may keep
// open, so at most k_open_max stay open, the least recently read closed first;
// a closed or failed one opens again on its next read.
struct OpenFile {
    std::string path;
    std::ifstream file;
    uint64_t last_read = 0;
};
constexpr size_t k_open_max = 32;
std::vector<std::unique_ptr<OpenFile>> g_open;
// Goes up with each file use and stamps last_read, so the smallest stamp marks the file to close
// first.
uint64_t g_reads;
std::unordered_set<std::string> g_unopenable;  // logged once each

enum class DiscLog { off, opens, all };

DiscLog disc_log_mode() {
    static const DiscLog mode = [] {
        const char* v = pf_getenv("TOVRIK_DISCLOG");
        if (!v) return DiscLog::off;
        return std::strcmp(v, "all") == 0 ? DiscLog::all : DiscLog::opens;
    }();
    return mode;
}

// An error gives 0, so add_fixed treats a missing file like an empty one and adds no region for
// either.
uint64_t host_size(const std::string& path) {
    std::error_code ec;
    uint64_t n = std::filesystem::file_size(rt_fs_path(path), ec);
    return ec ? 0 : n;
}

void add_fixed(uint64_t start, const std::string& path) {
    if (uint64_t size = host_size(path)) g_regions.push_back({start, size, path});
}

void close_least_recent() {
    auto oldest = std::min_element(g_open.begin(), g_open.end(),
                                   [](const auto& a, const auto& b) { return a->last_read < b->last_read; });
    if (oldest != g_open.end()) g_open.erase(oldest);
}

// Reuses a stream from g_open when it can; null when the open fails. The pointer survives growth
// of g_open, which moves only the unique_ptrs, but a later call may close the file behind it.
std::ifstream* disc_file(const std::string& path) {
    for (auto& f : g_open) {
        if (f->path == path) {
            f->last_read = ++g_reads;
            return &f->file;
        }
    }
    if (disc_log_mode() == DiscLog::opens) rt_log("disc: %s", path.c_str());
    if (g_open.size() >= k_open_max) close_least_recent();
    auto f = std::make_unique<OpenFile>();
    f->path = path;
    for (;;) {
        // A stale errno could pass for a lack of descriptors. Each retry first drops one entry of
        // g_open, so the loop ends at the latest once that is empty.
        errno = 0;
        f->file.open(path, std::ios::binary);
        if (f->file) break;
        // Out of descriptors (the process or the system): give one back and retry.
        if ((errno == EMFILE || errno == ENFILE) && !g_open.empty()) {
            close_least_recent();
            f->file.clear();
            continue;
        }
        if (g_unopenable.insert(path).second) rt_log("disc: cannot open %s", path.c_str());
        return nullptr;
    }
    f->last_read = ++g_reads;
    g_open.push_back(std::move(f));
    return &g_open.back()->file;
}

void read_piece(const std::string& path, uint64_t at, uint8_t* out, uint64_t length) {
    if (disc_log_mode() == DiscLog::all)
        rt_log("disc: %s +%llX %llX", path.c_str(), (unsigned long long)at, (unsigned long long)length);
    std::ifstream* f = disc_file(path);
    if (!f) return;
    f->clear();
    f->seekg(std::streamoff(at));
    // A file shorter than its table entry leaves the rest of the piece zero.
    if (*f) f->read(reinterpret_cast<char*>(out), std::streamsize(length));
    // The stream stays open for later reads, so the flags set by a short read are dropped here.
    f->clear();
}

}  // namespace

bool disc_open(const std::string& folder) {
    // Emptied first: after a false return disc_read finds no regions and gives only zeros.
    g_regions.clear();
    rt_read_file(folder + "/sys/boot.bin", g_boot);
    rt_read_file(folder + "/sys/fst.bin", g_fst);
    if (g_boot.size() < k_boot_min || g_fst.size() < k_fst_min) return false;

    // Must precede the shifted offsets below and disc_walk_fst, which shifts each file's start. On
    // a Wii a stored 0x10000 means disc offset 0x40000.
    g_shift = disc_is_gamecube() ? 0 : 2;

    add_fixed(0, folder + "/sys/boot.bin");
    add_fixed(0x440, folder + "/sys/bi2.bin");
    add_fixed(0x2440, folder + "/sys/apploader.img");
    add_fixed(uint64_t(mem_be32(g_boot.data() + 0x420)) << g_shift, folder + "/sys/main.dol");
    add_fixed(uint64_t(mem_be32(g_boot.data() + 0x424)) << g_shift, folder + "/sys/fst.bin");

    disc_walk_fst(folder);

    // The binary search in disc_read needs this order. Being stable, the sort keeps sys/ regions
    // ahead of table files with the same start.
    std::stable_sort(g_regions.begin(), g_regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    return true;
}

bool disc_is_gamecube() {
    return g_boot.size() >= 32 && mem_be32(g_boot.data() + 0x1C) == k_gamecube_magic;
}

void disc_read(uint64_t offset, void* buffer, uint64_t length) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, length);
    if (length == 0 || g_regions.empty()) return;
    uint64_t end = offset + length;
    // The sum wrapped round, so the read ends at the highest offset instead.
    if (end < offset) end = UINT64_MAX;

    // Finds the first region that starts after offset; the one before it may still cover offset.
    // With regions at 0 (size 0x440) and 0x440, a read of 0x20 bytes at 0x430 steps back to the
    // first, takes 0x10 bytes there, then 0x10 from the second into out + 0x10.
    auto it = std::upper_bound(g_regions.begin(), g_regions.end(), offset,
                               [](uint64_t o, const Region& r) { return o < r.start; });
    if (it != g_regions.begin()) --it;
    for (; it != g_regions.end() && it->start < end; ++it) {
        uint64_t lo = std::max(offset, it->start);
        uint64_t hi = std::min(end, it->start + it->size);
        if (lo < hi) read_piece(it->path, lo - it->start, out + (lo - offset), hi - lo);
    }
}

const std::vector<uint8_t>& disc_boot() { return g_boot; }
const std::vector<uint8_t>& disc_fst() { return g_fst; }
size_t disc_regions() { return g_regions.size(); }
