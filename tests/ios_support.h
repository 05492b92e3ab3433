// The guest's side of the IOS channel for the tests: request blocks in guest
// memory, posted and answered through the real registers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "hw/hw.h"
#include "runtime/mem.h"
#include "tests/disc_fixture.h"
#include "wii/ios.h"
#include "wii/ios_device.h"

namespace ios_test {

// Plays the guest's driver for the tests: it fills request blocks in guest memory, posts them
// through the channel registers and reads the reply back from the same block. Helpers such as
// ios_open and ios_ioctl build one block at kBlock and pass it to result, which runs the full
// round in call. ios_world writes a disc folder for a test, and ios_start has to run on it before
// the first request. The buffers are fixed addresses, so a helper call overwrites what an earlier
// one left there.
constexpr uint32_t kBlock = 0x80100000, kPath = 0x80110000, kTable = 0x80120000;
constexpr uint32_t kIn = 0x80200000, kOut = 0x80300000, kIn2 = 0x80400000, kOut2 = 0x80500000;
constexpr uint32_t IPC_X1 = 1, IPC_Y2 = 2, IPC_Y1 = 4, IPC_IY1 = 0x10, IPC_IY2 = 0x20, IRQ_IPC = 0x40000000;
constexpr uint64_t kTitle = 0x0001000052504245;  // the title the test ticket names

inline uint32_t ctrl() { return ppc_mmio_read(0xCD000004, 4); }
inline void set_ctrl(uint32_t v) { ppc_mmio_write(0xCD000004, v, 4); }
inline uint32_t irq() { return ppc_mmio_read(0xCD000030, 4); }
inline void clear_irq() { ppc_mmio_write(0xCD000030, IRQ_IPC, 4); }
// Clears the top bit, as in 0x80100000 to 0x00100000: registers and blocks carry physical
// addresses, while the memory helpers are given the 0x8 form.
inline uint32_t phys(uint32_t a) { return a & 0x7FFFFFFF; }

inline void put_block(uint32_t block, uint32_t command, uint32_t fd, std::array<uint32_t, 5> args) {
    mem_w32(block, command);
    // A recognisable value in the result word, so a reply that leaves it unwritten is not mistaken
    // for 0.
    mem_w32(block + 4, 0xDEADBEEF);
    mem_w32(block + 8, fd);
    for (int i = 0; i < 5; ++i) mem_w32(block + 12 + 4 * i, args[size_t(i)]);
}

inline void post(uint32_t block, uint32_t enables = IPC_IY1 | IPC_IY2) {
    // The address goes in first because X1 starts the request on it.
    ppc_mmio_write(0xCD000000, phys(block), 4);
    set_ctrl(enables | IPC_X1);
}

// The driver's round for one request: post, acknowledge, wait idle, take the
// reply. The result, or nothing when the device parked the request.
inline std::optional<int32_t> call(uint32_t block) {
    post(block);
    set_ctrl(IPC_IY1 | IPC_IY2 | IPC_Y2);
    clear_irq();
    hw_cpu_idle();
    if (!(ctrl() & IPC_Y1)) return std::nullopt;
    // Read before the acknowledge, because clearing Y1 and the flag lets the next reply take over
    // this register.
    const uint32_t answered = ppc_mmio_read(0xCD000008, 4);
    set_ctrl(IPC_IY1 | IPC_IY2 | IPC_Y1);
    clear_irq();
    if (answered != phys(block)) return int32_t(0x7EEEEEEE);  // someone else's reply
    return int32_t(mem_r32(block + 4));
}

// An unanswered request becomes 0x7FFFFFFF and a foreign reply 0x7EEEEEEE, so neither passes for a
// result the tests expect.
inline int32_t result(uint32_t block) { return call(block).value_or(int32_t(0x7FFFFFFF)); }

inline void put_string(uint32_t address, const std::string& s) { mem_write(address, s.c_str(), s.size() + 1); }

inline int32_t ios_open(const std::string& path, uint32_t mode = 0) {
    put_string(kPath, path);
    put_block(kBlock, 1, 0, {phys(kPath), mode, 0, 0, 0});
    return result(kBlock);
}
inline int32_t ios_close(int32_t fd) {
    put_block(kBlock, 2, uint32_t(fd), {});
    return result(kBlock);
}
inline int32_t ios_rw(uint32_t command, int32_t fd, uint32_t address, uint32_t length) {
    put_block(kBlock, command, uint32_t(fd), {phys(address), length, 0, 0, 0});
    return result(kBlock);
}
inline int32_t ios_seek(int32_t fd, int32_t offset, uint32_t whence) {
    put_block(kBlock, 5, uint32_t(fd), {uint32_t(offset), whence, 0, 0, 0});
    return result(kBlock);
}
inline void ioctl_block(uint32_t block, int32_t fd, uint32_t request, uint32_t in, uint32_t in_length, uint32_t out,
                        uint32_t out_length) {
    put_block(block, 6, uint32_t(fd), {request, in ? phys(in) : 0, in_length, out ? phys(out) : 0, out_length});
}
inline int32_t ios_ioctl(int32_t fd, uint32_t request, uint32_t in_length = 0x40, uint32_t out_length = 0x100) {
    ioctl_block(kBlock, fd, request, kIn, in_length, kOut, out_length);
    return result(kBlock);
}
inline void ioctlv_block(uint32_t block, int32_t fd, uint32_t request, const std::vector<Vec>& in,
                         const std::vector<Vec>& io) {
    // Inputs and outputs share one table of 8-byte entries, inputs first: with two inputs the
    // first output is at kTable + 16. The table is rebuilt in place, so a second block prepared
    // here replaces the entries of the first.
    uint32_t at = kTable;
    for (const std::vector<Vec>* list : {&in, &io})
        for (const Vec& v : *list) {
            mem_w32(at, v.address ? phys(v.address) : 0);
            mem_w32(at + 4, v.length);
            at += 8;
        }
    put_block(block, 7, uint32_t(fd), {request, uint32_t(in.size()), uint32_t(io.size()), phys(kTable), 0});
}
inline int32_t ios_ioctlv(int32_t fd, uint32_t request, const std::vector<Vec>& in, const std::vector<Vec>& io) {
    ioctlv_block(kBlock, fd, request, in, io);
    return result(kBlock);
}

inline std::string guest_bytes(uint32_t address, size_t n) {
    std::string s(n, '\0');
    mem_read(address, s.data(), n);
    return s;
}

// A Wii disc folder with a ticket and title metadata beside sys/ and files/,
// and a NAND folder beside it; IOS started on both.
struct IosWorld {
    std::string root, disc, nand;
    std::string ticket, tmd, file;  // file: files/f.bin, at disc offset 0x4000
};

inline IosWorld ios_world(const std::string& root) {
    IosWorld w;
    w.root = root;
    w.disc = root + "/disc";
    w.nand = root + "/nand";
    w.ticket.assign(676, '\0');
    // A pattern and not zeros, so that shifted or missing bytes show in a comparison; the title id
    // is then written over it in two halves.
    for (size_t i = 0; i < w.ticket.size(); ++i) w.ticket[i] = char(i * 7 + 1);
    put32(w.ticket, 0x1DC, uint32_t(kTitle >> 32));
    put32(w.ticket, 0x1E0, uint32_t(kTitle));
    w.tmd.assign(484, '\0');
    for (size_t i = 0; i < w.tmd.size(); ++i) w.tmd[i] = char(i * 13 + 5);
    for (size_t i = 0; i < 0x300; ++i) w.file.push_back(char(i ^ 0x5A));
    DiscHeader h;
    h.gamecube = false;
    h.id = "RPBE01";
    // Offsets in a Wii disc header are stored in units of four bytes, so 0x3000 is written as
    // 0xC00.
    h.dol_offset = 0x3000 / 4;
    h.fst_offset = 0x2800 / 4;
    write_disc(w.disc, boot_header(h), fst_table({{false, "f.bin", 0x4000 / 4, uint32_t(w.file.size())}}),
               {{"files/f.bin", w.file}, {"ticket.bin", w.ticket}, {"tmd.bin", w.tmd}});
    return w;
}

// Starts IOS afresh on a world: the channel empty, the disc opened.
inline void ios_start(const IosWorld& w) {
    test_guest_memory();
    g_gamecube = false;
    // The reset drops an earlier test's channel state before the new world is opened, and
    // g_gamecube is already false when the disc is read.
    hw_run_locked(ios_reset);
    disc_open(w.disc);
    ios_init(w.disc, w.nand);
}

}  // namespace ios_test
