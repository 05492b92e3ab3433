// The disc layout: boot.bin's offsets and the file-system table into regions,
// then reads across them. Input: boot.bin (0x440 bytes, zero-padded), then fst.bin.
#include <algorithm>
#include <vector>

#include "disc/disc.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t k_boot = 0x440;

// A file the table may name, so that some reads reach a real host file.
void make_folder(const std::string& disc) {
    static bool done = false;
    if (done) return;
    done = true;
    const char bytes[] = "plumbrook fuzz file contents";
    fuzz_write(disc + "/files/a", bytes, sizeof bytes);
    fuzz_write(disc + "/files/d/b", bytes, sizeof bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string disc = fuzz_dir() + "/disc";
    make_folder(disc);
    std::vector<uint8_t> boot(k_boot, 0);
    std::copy_n(data, std::min(size, k_boot), boot.begin());
    fuzz_write(disc + "/sys/boot.bin", boot.data(), boot.size());
    const size_t rest = size > k_boot ? size - k_boot : 0;
    fuzz_write(disc + "/sys/fst.bin", data + size - rest, rest);

    if (!disc_open(disc)) return 0;
    uint8_t buffer[64];
    disc_read(0, buffer, sizeof buffer);
    disc_read(0x43C, buffer, sizeof buffer);  // across boot.bin's end
    // The first few regions, and the edges of the last one; the cap keeps the
    // set of distinct host paths opened in one run small.
    const size_t n = std::min<size_t>(g_regions.size(), 8);
    for (size_t i = 0; i < n; ++i) disc_read(g_regions[i].start, buffer, sizeof buffer);
    if (!g_regions.empty()) {
        const Region& last = g_regions.back();
        disc_read(last.start + last.size - 1, buffer, sizeof buffer);
    }
    disc_read(UINT64_MAX - 8, buffer, sizeof buffer);  // the end of the offset space
    return 0;
}
