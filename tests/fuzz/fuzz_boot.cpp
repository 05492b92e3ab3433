// The boot's reading of boot.bin and bi2.bin (and the region and ticket files
// it consults) into low memory. Input: a flags byte, boot.bin (0x440 bytes),
// a 16-bit bi2.bin length and bi2.bin, four bytes of disc/region.bin, then tmd.bin.
#include <vector>

#include "disc/disc.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The parts boot_disc cannot do without (it ends the process without them):
// a file-system table with its root only and an executable with one section.
void make_folder(const std::string& disc) {
    static bool done = false;
    if (done) return;
    done = true;
    const uint8_t fst[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    fuzz_write(disc + "/sys/fst.bin", fst, sizeof fst);
    std::vector<uint8_t> dol(0x120, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dol[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    be32(0x00, 0x100);       // text 0: file offset
    be32(0x48, 0x80003400);  // loaded there
    be32(0x90, 0x20);        // size
    be32(0xE0, 0x80003400);  // entry
    fuzz_write(disc + "/sys/main.dol", dol.data(), dol.size());
}

void put_or_remove(const std::string& path, const std::vector<uint8_t>& bytes, bool present) {
    if (present) fuzz_write(path, bytes.data(), bytes.size());
    else fuzz_remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    static const std::string disc = fuzz_dir() + "/disc";
    make_folder(disc);
    FuzzReader in(data, size);
    const uint8_t flags = in.u8();
    std::vector<uint8_t> boot = in.bytes(0x440);
    boot.resize(0x440);
    const std::vector<uint8_t> bi2 = in.bytes(in.u16());
    const std::vector<uint8_t> region = in.bytes(4);
    const std::vector<uint8_t> tmd = in.rest();

    fuzz_write(disc + "/sys/boot.bin", boot.data(), boot.size());
    put_or_remove(disc + "/sys/bi2.bin", bi2, flags & 1);
    put_or_remove(disc + "/disc/region.bin", region, flags & 2);
    put_or_remove(disc + "/tmd.bin", tmd, flags & 4);
    boot_disc(disc, flags & 8);
    return 0;
}
