// IOS requests as a title posts them: request blocks with any command,
// descriptor and arguments, naming any guest memory, driven through the real
// IPC registers. A NAND folder with a link out of it sits beside a folder the
// requests must never reach; the target stops when anything there changed.
// Input: a data area (u16 length, bytes) placed at 0x80200000, then steps:
// op byte, then per op: 0 a request (command u32, descriptor u8, five
// arguments of a selector byte and a u32), 1 a control-register write (u32),
// 2 an interrupt-flag clear, 3 the guest idles, 4 the clock ticks.
#include <filesystem>
#include <string>

#include "disc/disc.h"
#include "hw/hw.h"
#include "runtime/core.h"
#include "tests/fuzz/fuzz_support.h"
#include "wii/ios.h"

namespace {

constexpr uint32_t kBlock = 0x00100000, kData = 0x00200000, kDataMax = 0x1000;

struct World {
    std::string disc, nand, outside;
};

void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

const World& world() {
    static const World w = [] {
        World w{fuzz_dir() + "/disc", fuzz_dir() + "/nand", fuzz_dir() + "/outside"};
        std::string boot(0x440, '\0');
        boot.replace(0, 6, "RFZE01");
        put_be32(boot, 0x18, 0x5D1C9EA3);
        put_be32(boot, 0x424, 0x2800 / 4);
        put_be32(boot, 0x42C, 0x100);
        std::string fst(12, '\0');
        fst[0] = 1;
        put_be32(fst, 8, 1);
        fuzz_write(w.disc + "/sys/boot.bin", boot.data(), boot.size());
        fuzz_write(w.disc + "/sys/fst.bin", fst.data(), fst.size());
        std::string ticket(676, '\x11'), tmd(484, '\x22');
        fuzz_write(w.disc + "/ticket.bin", ticket.data(), ticket.size());
        fuzz_write(w.disc + "/tmd.bin", tmd.data(), tmd.size());
        fuzz_write(w.outside + "/canary", "keep", 4);
        return w;
    }();
    return w;
}

void check_outside(const World& w) {
    std::vector<std::string> names;
    pf_list_dir(w.outside, names);
    std::vector<uint8_t> canary;
    rt_read_file(w.outside + "/canary", canary);
    if (names.size() != 1 || std::string(canary.begin(), canary.end()) != "keep") {
        std::fprintf(stderr, "fuzz_ios: a request reached the folder outside the NAND\n");
        std::abort();
    }
}

// An argument: raw, or an address into the data area (physical or cached), or a small number.
uint32_t argument(FuzzReader& in) {
    const uint8_t selector = in.u8();
    const uint32_t v = in.u32();
    switch (selector & 3) {
    case 0: return v;
    case 1: return kData + v % kDataMax;
    case 2: return 0x80000000 | (kData + v % kDataMax);
    default: return v & 0xFF;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    const World& w = world();
    g_gamecube = false;
    hw_run_locked(ios_reset);
    pf_remove_all(w.nand);
    pf_make_dirs(w.nand);
    std::error_code ec;
    std::filesystem::create_symlink("../outside", w.nand + "/out", ec);
    disc_open(w.disc);
    ios_init(w.disc, w.nand);

    FuzzReader in(data, size);
    std::vector<uint8_t> area = in.bytes(std::min<size_t>(in.u16(), kDataMax));
    mem_write(MEM1_BASE + kData, std::vector<uint8_t>(kDataMax, 0).data(), kDataMax);
    if (!area.empty()) mem_write(MEM1_BASE + kData, area.data(), area.size());
    for (int steps = 0; in.left() > 0 && steps < 64; ++steps) {
        switch (in.u8() % 5) {
        case 0: {
            const uint32_t command = in.u32();
            const uint32_t fd = in.u8();
            uint32_t a[5];
            for (uint32_t& v : a) v = argument(in);
            // Launching another title ends the process by design.
            if (command == 7 && (a[0] == 8 || a[0] == 37)) a[0] = 0;
            mem_w32(MEM1_BASE + kBlock, command);
            mem_w32(MEM1_BASE + kBlock + 4, 0);
            mem_w32(MEM1_BASE + kBlock + 8, fd);
            for (int i = 0; i < 5; ++i) mem_w32(MEM1_BASE + kBlock + 12 + 4 * uint32_t(i), a[i]);
            ppc_mmio_write(0xCD000000, kBlock, 4);
            ppc_mmio_write(0xCD000004, 0x31, 4);
            break;
        }
        case 1: ppc_mmio_write(0xCD000004, in.u32(), 4); break;
        case 2: ppc_mmio_write(0xCD000030, 0x40000000, 4); break;
        case 3: hw_cpu_idle(); break;
        default: ios_tick(); break;
        }
    }
    hw_run_locked(ios_reset);
    check_outside(w);
    return 0;
}
