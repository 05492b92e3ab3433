// The work of the console's boot program, done directly: load the executable,
// place the file-system table and header information below the top of MEM1,
// and leave the low-memory values the game's operating system reads at start.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "disc/disc.h"
#include "hw/hw.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// Turns an extracted disc folder into a guest memory image ready to run and hands back the entry
// address. boot_disc drives it all: disc_open fills the shared header and table buffers, the
// console kind is settled from the header, and the later steps branch on it. Both consoles share
// the words below 0x80000100, while write_wii_words adds the block from 0x80003100 for the Wii
// alone.
bool g_gamecube = false;

namespace {

constexpr uint32_t k_bi2_address = 0x817FE000;
constexpr size_t k_bi2_max = 8192;
constexpr uint32_t k_mem1_size = 0x01800000;

// The read's result is ignored, so callers check the size before using the bytes.
std::vector<uint8_t> read_optional(const std::string& path) {
    std::vector<uint8_t> bytes;
    rt_read_file(path, bytes);
    return bytes;
}

// A region word, when one is present, outranks the game code, and only the value 2 means PAL.
// Without it the header's fourth byte decides: 'P' gives PAL, 'E' or zero does not.
bool disc_is_pal(const std::vector<uint8_t>& boot, const std::vector<uint8_t>& bi2,
                 const std::vector<uint8_t>& region) {
    bool have_word = false;
    uint32_t word = 0;
    if (g_gamecube && bi2.size() >= 28) {
        have_word = true;
        word = mem_be32(bi2.data() + 0x18);
    } else if (region.size() >= 4) {
        have_word = true;
        word = mem_be32(region.data() + 0);
    }
    if (have_word) return word == 2;
    const uint8_t letter = boot[3];
    return !(letter == 'E' || letter == 'J' || letter == 'K' || letter == 'W' || letter == 0);
}

void write_wii_words(uint32_t fst_address, uint32_t ios_version, const std::vector<uint8_t>& boot) {
    struct Word {
        uint32_t address, value;
    };
    const Word words[] = {
        {0x80003100, k_mem1_size},   {0x80003104, k_mem1_size},   {0x80003108, 0x81800000},
        {0x8000310C, 0},             {0x80003110, fst_address},   {0x80003114, 0xDEADBEEF},
        {0x80003118, 0x04000000},    {0x8000311C, 0x04000000},    {0x80003120, 0x93600000},
        {0x80003124, 0x90000800},    {0x80003128, 0x935E0000},    {0x8000312C, 0xDEADBEEF},
        {0x80003130, 0x935E0000},    {0x80003134, 0x93600000},    {0x80003138, 0x00000011},
        {0x8000313C, 0xDEADBEEF},    {0x80003140, ios_version},   {0x80003144, 0x03192009},
        {0x80003148, 0x93600000},    {0x8000314C, 0x93620000},    {0x80003150, 0xDEADBEEF},
        {0x80003154, 0xDEADBEEF},    {0x80003158, 0x0000FF16},    {0x8000315C, 0x80000113},
        {0x80003160, 0},             {0x80003184, 0x80000000},    {0x80003188, ios_version},
    };
    for (const Word& w : words) mem_w32(w.address, w.value);
    mem_write(0x80003180, boot.data(), 4);
    mem_w8(0x8000319C, 0x80);
}

}  // namespace

uint32_t boot_disc(const std::string& folder, bool eurgb60) {
    if (!disc_open(folder)) rt_die("%s: no sys/boot.bin and sys/fst.bin", folder.c_str());

    // Must follow disc_open, which loads the header tested here, and precede the clock, region and
    // shift-dependent steps below.
    g_gamecube = disc_is_gamecube();
    if (g_gamecube) g_bus_mhz = 162;

    uint32_t entry = mem_load_dol((folder + "/sys/main.dol").c_str());
    if (entry == 0) rt_die("%s/sys/main.dol: cannot load", folder.c_str());

    const std::vector<uint8_t> bi2 = read_optional(folder + "/sys/bi2.bin");
    const std::vector<uint8_t> tmd = read_optional(folder + "/tmd.bin");
    const std::vector<uint8_t>& boot = disc_boot();
    const std::vector<uint8_t>& fst = disc_fst();

    // The cap keeps the copy inside MEM1: 0x817FE000 plus 8192 bytes is exactly its end,
    // 0x81800000.
    if (!bi2.empty()) mem_write(k_bi2_address, bi2.data(), std::min(bi2.size(), k_bi2_max));

    const uint32_t fst_size = uint32_t(fst.size());
    // Adding the negated size, masked, subtracts the size rounded up to 32 bytes. A table of
    // 0x1234 bytes takes 0x1240 and starts at 0x817FCDC0.
    const uint32_t fst_address = k_bi2_address + ((0u - fst_size) & ~0x1Fu);
    // A table too large for MEM1 would land outside guest memory.
    if (fst.size() <= k_bi2_address - MEM1_BASE && mem_mapped(fst_address, fst.size()))
        mem_write(fst_address, fst.data(), fst.size());
    else
        rt_log("disc: %s/sys/fst.bin: %zu bytes do not fit below %08X: not copied", folder.c_str(),
               fst.size(), k_bi2_address);

    mem_write(0x80000000, boot.data(), 32);
    mem_w32(0x80000020, 0x0D15EA5E);
    mem_w32(0x80000024, 0x00000001);
    mem_w32(0x80000028, k_mem1_size);
    mem_w32(0x8000002C, g_gamecube ? 0x00000003 : 0x00000023);
    mem_w32(0x80000030, 0);
    mem_w32(0x80000034, fst_address);
    mem_w32(0x80000038, fst_address);
    // Wii headers store this value divided by 4, so g_shift restores it: 0x4000 becomes 0x10000.
    mem_w32(0x8000003C, mem_be32(boot.data() + 0x42C) << g_shift);

    const bool pal = disc_is_pal(boot, bi2, read_optional(folder + "/disc/region.bin"));
    // The 60 Hz setting matters only for a PAL disc on Wii; a GameCube PAL disc gets 1 regardless.
    mem_w32(0x800000CC, !pal ? 0 : (eurgb60 && !g_gamecube) ? 5 : 1);
    hw_vi_preset(pal);

    const uint32_t mhz = g_bus_mhz;
    mem_w32(0x800000F0, k_mem1_size);
    mem_w32(0x800000F4, k_bi2_address);
    mem_w32(0x800000F8, mhz * 1000000);
    mem_w32(0x800000FC, mhz * 3000000);

    if (g_gamecube) {
        mem_w32(0x800000D0, 0x01000000);
        return entry;
    }

    // Byte 0x18B is the last one needed, hence the 0x18C minimum. Bytes 0x00 and 0x38 give
    // 0x0038161D, the same value as the fallback.
    const uint32_t ios_version =
        tmd.size() >= 0x18C ? uint32_t(tmd[0x18A]) << 24 | uint32_t(tmd[0x18B]) << 16 | 0x161D : 0x0038161D;
    write_wii_words(fst_address, ios_version, boot);
    return entry;
}
