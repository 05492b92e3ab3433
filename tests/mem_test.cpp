// Guest memory: the committed ranges, the I/O regions above 0xC0000000, the
// locked-cache DMA, the string instructions and guest C strings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hw/hw.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

// Scratch RAM owned by this file.
constexpr uint32_t k_area = 0x81200000;
// 0x10000 above k_area, so the blocks of 4096 + 32 bytes used by the DMA test do not overlap.
constexpr uint32_t k_area2 = 0x81210000;

// fill() and bytes() index g_mem with the guest address itself, with no range check and no folding
// of mirrors. Pass them addresses inside a committed range; an uncached address must be converted
// first.
class Mem : public testing::Test {
protected:
    void SetUp() override { test_guest_memory(); }

    static void fill(uint32_t address, size_t n, uint8_t seed) {
        // Neighbouring bytes differ by 7 and the pattern repeats after 256 bytes, so a copy that
        // lands one 32-byte line off shows up. Seed 0x10 gives 0x10, 0x17, 0x1E and so on.
        for (size_t i = 0; i < n; ++i) g_mem[address + i] = uint8_t(seed + i * 7);
    }
    static std::vector<uint8_t> bytes(uint32_t address, size_t n) {
        return std::vector<uint8_t>(g_mem + address, g_mem + address + n);
    }
};

TEST_F(Mem, MappedMeansWhollyInsideOneCommittedRange) {
    // The pairs sit on the range ends: 0x817FFFFF with length 1 is the last byte of main memory,
    // with length 2 it crosses into 0x81800000. 0xFFFFFFFF with length 2 would wrap round to a
    // small end address in 32 bits and must still be refused.
    struct Case {
        uint32_t address;
        // 64 bits wide for the last case: 0x100000000 cut to 32 bits would be 0.
        uint64_t length;
        bool mapped;
    } cases[] = {
        {0x80000000, 0x1800000, true}, {0x817FFFFF, 1, true},  {0x817FFFFF, 2, false},
        {0x81800000, 1, false},        {0x7FFFFFFF, 1, false}, {0x90000000, 0x4000000, true},
        {0x93FFFFFC, 8, false},        {0x94000000, 1, false}, {0xE0000000, 0x4000, true},
        {0xE0003FFF, 2, false},        {0xC0000000, 4, false}, {0xFFFFFFFF, 2, false},
        {0x80000000, 0x100000000ull, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mem_mapped(c.address, c.length), c.mapped) << std::hex << c.address << "+" << c.length;

    // The committed ranges are really writable, first and last byte alike.
    for (uint32_t a : {0x80000000u, 0x817FFFFFu, 0x90000000u, 0x93FFFFFFu, 0xE0000000u, 0xE0003FFFu}) {
        // The old byte is put back because these addresses lie outside the scratch area.
        uint8_t old = mem_r8(a);
        mem_w8(a, 0x5A);
        EXPECT_EQ(mem_r8(a), 0x5A) << std::hex << a;
        mem_w8(a, old);
    }
}

TEST_F(Mem, RawCopiesDoNotSwapBytes) {
    const uint8_t in[] = {1, 2, 3, 4, 5};
    mem_write(k_area, in, sizeof in);
    // Guest words are big-endian: the first byte copied in is the top byte of the word, whatever
    // the host's own order.
    EXPECT_EQ(mem_r32(k_area), 0x01020304u);
    uint8_t out[5] = {};
    mem_read(k_area, out, sizeof out);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

TEST_F(Mem, UncachedMirrorAndPlainRegionsReachRam) {
    // Put back at the end of the test, since this word of low memory is not scratch RAM.
    uint32_t saved_low = mem_r32(0x80001234);
    mem_w32(0x80001234, 0x11223344);
    mem_w32(0x90000010, 0);
    mem_w32(0xE0000100, 0);

    // An uncached address is the cached one plus 0x40000000, so 0xC0001234 reads 0x80001234. The
    // narrow reads count bytes from the top: offset 2 gives 0x3344, offset 1 gives 0x22.
    struct Read {
        uint32_t address;
        int size;
        uint32_t expected;
    } reads[] = {
        {0xC0001234, 4, 0x11223344}, {0xC0001236, 2, 0x3344}, {0xC0001235, 1, 0x22},
        {0xC0001234, 3, 0x11223344},  // any size other than 1 or 2 is 4
        {0xC0001234, 0, 0x11223344},
    };
    for (const Read& r : reads)
        EXPECT_EQ(ppc_io_read(r.address, r.size), r.expected) << std::hex << r.address << " size " << r.size;

    ppc_io_write(0xD0000010, 0xA1B2C3D4, 4);
    EXPECT_EQ(mem_r32(0x90000010), 0xA1B2C3D4u);
    // A narrow write takes the low bits of the value: of 0xFFFF5566 just 0x5566 is stored, and the
    // upper half 0xA1B2 set before stays.
    ppc_io_write(0xD0000012, 0xFFFF5566, 2);
    EXPECT_EQ(mem_r32(0x90000010), 0xA1B25566u);
    ppc_io_write(0xD0000013, 0x77, 1);
    EXPECT_EQ(mem_r32(0x90000010), 0xA1B25577u);
    // Size 5 is handled like 4, as the odd sizes are for reads.
    ppc_io_write(0xD0000010, 0x01020304, 5);
    EXPECT_EQ(mem_r32(0x90000010), 0x01020304u);

    // The locked cache at 0xE0000000 is outside the mirror and taken as is.
    ppc_io_write(0xE0000100, 0xCAFEF00D, 4);
    EXPECT_EQ(mem_r32(0xE0000100), 0xCAFEF00Du);
    EXPECT_EQ(ppc_io_read(0xE0000102, 2), 0xF00Du);
    // The top of the mirror is the top of the cached view.
    mem_w8(0x9FFFFFFF - 0x0C000000, 0x42);  // 0x93FFFFFF, last byte of MEM2
    EXPECT_EQ(ppc_io_read(0xD3FFFFFF, 1), 0x42u);

    mem_w32(0x80001234, saved_low);
}

TEST_F(Mem, HardwareWindowGoesToTheRegisterDispatch) {
    // Each value goes in by one entry point and comes out by the other, which shows that both
    // reach the same registers.
    ppc_io_write(0xCC004000, 0x12345678, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC004000, 4), 0x12345678u);
    ppc_mmio_write(0xCD004000, 0x9ABCDEF0, 4);
    // Parts of a register are picked as in RAM, from the top: of 0x9ABCDEF0, offset 2 gives 0xDEF0
    // and offset 1 gives 0xBC.
    EXPECT_EQ(ppc_io_read(0xCD004002, 2), 0xDEF0u);
    EXPECT_EQ(ppc_io_read(0xCD004001, 1), 0xBCu);
    EXPECT_EQ(ppc_io_read(0xCC004000, 4), 0x12345678u) << "bank 1 write reached bank 0";
}

// Set by fake_peek and read by the EFB tests; globals, because the hook is a plain function with
// no place for state.
uint32_t g_peek_address;
int g_peek_size, g_peek_calls;

uint32_t fake_peek(uint32_t address, int size) {
    g_peek_address = address;
    g_peek_size = size;
    ++g_peek_calls;
    // Four different bytes, so the value a read returns tells which part of the word was taken.
    return 0x11223344;
}

TEST_F(Mem, EfbReadsExtractThePartOfThePeekedWord) {
    // The hook is global, so each test that changes it puts the old one back at the end.
    EfbPeekFn saved = g_efb_peek;
    g_efb_peek = fake_peek;
    // The hook gets the address rounded down to a word, and the part is cut from its answer:
    // 0xC8012346 with size 2 peeks at 0xC8012344 and takes the lower half, 0x3344. The size is
    // passed on as asked, except that 7 becomes 4. A full read returns the whole word even from
    // the odd address 0xC8ABCDEF.
    struct Case {
        uint32_t address;
        int size;
        uint32_t expected, peek_address;
        int peek_size;
    } cases[] = {
        {0xC8000000, 4, 0x11223344, 0xC8000000, 4}, {0xC8000000, 2, 0x1122, 0xC8000000, 2},
        {0xC8000002, 2, 0x3344, 0xC8000000, 2},     {0xC8000000, 1, 0x11, 0xC8000000, 1},
        {0xC8000001, 1, 0x22, 0xC8000000, 1},       {0xC8000002, 1, 0x33, 0xC8000000, 1},
        {0xC8000003, 1, 0x44, 0xC8000000, 1},       {0xC8ABCDEF, 4, 0x11223344, 0xC8ABCDEC, 4},
        {0xC8012346, 2, 0x3344, 0xC8012344, 2},     {0xC8012345, 7, 0x11223344, 0xC8012344, 4},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that values left by the case before cannot satisfy the checks.
        g_peek_address = 0;
        g_peek_size = 0;
        EXPECT_EQ(ppc_io_read(c.address, c.size), c.expected) << std::hex << c.address << " size " << c.size;
        EXPECT_EQ(g_peek_address, c.peek_address) << std::hex << c.address;
        EXPECT_EQ(g_peek_size, c.peek_size) << std::hex << c.address;
    }

    // With no hook installed a read gives 0 and must not call through the null pointer.
    g_efb_peek = nullptr;
    for (int size : {1, 2, 4}) EXPECT_EQ(ppc_io_read(0xC8000010, size), 0u);
    g_efb_peek = saved;
}

TEST_F(Mem, EfbWritesAreIgnoredAndReportedOnce) {
    EfbPeekFn saved = g_efb_peek;
    g_efb_peek = fake_peek;
    // The counter also holds calls from other tests, so it starts from zero here; a write must not
    // reach the read hook.
    g_peek_calls = 0;
    testing::internal::CaptureStderr();
    ppc_io_write(0xC8001230, 0xFFFFFFFF, 4);  // would fault if it reached the unmapped window
    ppc_io_write(0xC8001234, 0xFFFF, 2);
    std::string err = testing::internal::GetCapturedStderr();
    // Two writes to different addresses give one line, which names the first.
    EXPECT_EQ(err, "tovrik: the CPU writes the EFB (C8001230): ignored\n");
    EXPECT_EQ(g_peek_calls, 0);
    g_efb_peek = saved;
}

// Locked-cache DMA register values.
constexpr uint32_t k_load = 0x10, k_trigger = 0x2;
// The line count is split over both registers: its two low bits go to bits 2 and 3 here, the rest
// to the low five bits of upper(). Six lines are upper 1 and lower 2, since 1 * 4 + 2 = 6.
uint32_t lower(uint32_t cache, uint32_t low_lines, uint32_t flags) { return cache | (low_lines & 3) << 2 | flags; }
uint32_t upper(uint32_t memory, uint32_t high_lines) { return memory | (high_lines & 0x1F); }

TEST_F(Mem, LockedCacheDmaMovesWholeLines) {
    // A line is 32 bytes, so six lines move 192, and a count of 0 stands for 128 lines or 4096
    // bytes. In the row on bits 5-28 the memory address is 0xE1200000; keeping those bits leaves
    // 0x01200000, which is k_area in main memory. In the row on low address bits the register
    // holds 0xE0000027, and dropping the low five bits gives 0xE0000020.
    struct Case {
        const char* what;
        uint32_t dma_upper, dma_lower;
        uint32_t from, to, bytes;  // bytes == 0: nothing moves
    } cases[] = {
        {"load, one line", upper(k_area, 0), lower(0xE0000000, 1, k_load | k_trigger), k_area, 0xE0000000, 32},
        {"store, six lines", upper(k_area, 1), lower(0xE0000000, 2, k_trigger), 0xE0000000, k_area, 192},
        {"length zero is 128 lines", upper(k_area, 0), lower(0xE0000000, 0, k_trigger), 0xE0000000, k_area, 4096},
        {"load, 128 lines", upper(k_area, 0), lower(0xE0000000, 0, k_load | k_trigger), k_area, 0xE0000000, 4096},
        {"uncached cache address folds", upper(k_area, 0), lower(0xC1210000, 3, k_load | k_trigger), k_area,
         k_area2, 96},
        {"memory address keeps bits 5-28", upper(0x60000000 | k_area, 0), lower(0xE0000000, 1, k_trigger),
         0xE0000000, k_area, 32},
        {"low address bits of the cache are dropped", upper(k_area, 0), lower(0xE0000020 | 0x1, 1, k_trigger),
         0xE0000020, k_area, 32},
        {"trigger clear", upper(k_area, 0), lower(0xE0000000, 1, k_load), k_area, 0xE0000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The blocks are one line longer than the largest transfer, so an overrun of 4096 bytes is
        // seen. The seeds make source and target differ at every offset, so a byte that was not
        // copied cannot pass for one that was.
        fill(c.from, 4096 + 32, 0x10);
        fill(c.to, 4096 + 32, 0x80);
        std::vector<uint8_t> source = bytes(c.from, 4096 + 32), before = bytes(c.to, 4096 + 32);

        uint32_t result = ppc_lc_dma(c.dma_upper, c.dma_lower);

        // The call returns the lower register with the trigger bit cleared, also when it was clear
        // to begin with. Address, length and direction bits stay as they were.
        EXPECT_EQ(result, c.dma_lower & ~k_trigger);
        std::vector<uint8_t> after = bytes(c.to, 4096 + 32);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + c.bytes, source.begin()));
        // With bytes at 0 the check above compares nothing, and this one covers the whole block.
        EXPECT_TRUE(std::equal(after.begin() + c.bytes, after.end(), before.begin() + c.bytes))
            << "bytes past the length were written";
    }
}

// Bursts seen by the graphics FIFO: each one moves its write pointer 32 bytes on.
uint64_t fifo_bursts() { return (ppc_mmio_read(0xCC003014, 4) & 0x1FFFFFFF) / 32; }

TEST_F(Mem, LockedCacheDmaToTheGatherPipeFeedsItWords) {
    ppc_mmio_write(0xCC000002, 0, 2);  // the command processor does not read: bursts are only mirrored
    ppc_mmio_write(0xCC003010, 0, 4);
    ppc_mmio_write(0xCC003014, 0x01700000, 4);
    fill(0xE0001000, 96, 0);
    ppc_wpar_write(0);
    // Read after the pointer has been set, so that the setup above does not count as bursts.
    uint64_t bursts = fifo_bursts();
    // Memory address 0x0C008000 is the write-gather pipe, not RAM (it is not even mapped).
    uint32_t result = ppc_lc_dma(upper(0x0C008000, 0), lower(0xE0001000, 3, k_trigger));
    EXPECT_EQ(result, lower(0xE0001000, 3, 0));
    // Three lines of 32 bytes are 96 bytes, one burst for each line.
    EXPECT_EQ(fifo_bursts() - bursts, 3u);
}

TEST_F(Mem, LockedCacheDmaOutsideGuestMemoryMovesNothing) {
    fill(0xE0002000, 64, 0x33);
    fill(k_area, 64, 0x44);
    std::vector<uint8_t> cache = bytes(0xE0002000, 64), ram = bytes(k_area, 64);
    testing::internal::CaptureStderr();
    // 0x88000000 lies between MEM1 and MEM2; the cache range 0xE0003FE0 + 64 runs off the locked cache.
    uint32_t r1 = ppc_lc_dma(upper(0x08000000, 0), lower(0xE0002000, 2, k_load | k_trigger));
    uint32_t r2 = ppc_lc_dma(upper(k_area, 0), lower(0xE0003FE0, 2, k_trigger));
    // Here the memory side is good and the cache side is not: 0xA0000000 lies in no committed
    // range.
    uint32_t r3 = ppc_lc_dma(upper(k_area, 0), lower(0xA0000000, 2, k_trigger));
    // A load from the gather pipe's address is no pipe access: that RAM does not exist.
    uint64_t bursts = fifo_bursts();
    uint32_t r4 = ppc_lc_dma(upper(0x0C008000, 0), lower(0xE0002000, 2, k_load | k_trigger));
    std::string err = testing::internal::GetCapturedStderr();
    // A refused transfer still clears the trigger, so a guest waiting for that bit does not hang.
    // The load bit stays set where it was set.
    EXPECT_EQ(r1, lower(0xE0002000, 2, k_load));
    EXPECT_EQ(r2, lower(0xE0003FE0, 2, 0));
    EXPECT_EQ(r3, lower(0xA0000000, 2, 0));
    EXPECT_EQ(r4, lower(0xE0002000, 2, k_load));
    EXPECT_EQ(fifo_bursts(), bursts);
    EXPECT_EQ(bytes(0xE0002000, 64), cache);
    EXPECT_EQ(bytes(k_area, 64), ram);
    EXPECT_NE(err.find("locked-cache DMA outside guest memory"), std::string::npos) << err;
    // The single newline stands at the very end: four refused transfers gave one message.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "logged more than once: " << err;
}

TEST_F(Mem, LoadStringWordFillsRegistersFromTheTop) {
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    mem_write(k_area, data, sizeof data);
    // Each register takes four bytes, the first in its top byte, and unused low bytes become zero:
    // count 5 fills one register and leaves 0x05000000 in the next. After r31 comes r0. In the
    // mirror row the address is 0xC1200001, the second data byte, so the word is 0x02030405.
    struct Case {
        const char* what;
        int first;
        uint32_t address, count;
        std::vector<std::pair<int, uint32_t>> expected;  // register, value; others untouched
    } cases[] = {
        {"count 5 from r31 wraps to r0", 31, k_area, 5, {{31, 0x01020304}, {0, 0x05000000}}},
        {"count 3 clears the low byte", 5, k_area, 3, {{5, 0x01020300}}},
        {"count 9 spans three registers", 10, k_area + 0, 9, {{10, 0x01020304}, {11, 0x05060708}, {12, 0x09000000}}},
        {"through the uncached mirror", 7, k_area + 0x40000001, 4, {{7, 0x02030405}}},
        {"count 0 changes nothing", 3, k_area, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PPCContext ctx{};
        // A marker in each register shows which ones the load touched; those missing from the
        // expected list must still hold it.
        for (uint32_t& r : ctx.gpr) r = 0xDEADBEEF;
        ppc_lswx(ctx, c.first, c.address, c.count);
        for (int r = 0; r < 32; ++r) {
            uint32_t want = 0xDEADBEEF;
            for (auto& [reg, value] : c.expected)
                if (reg == r) want = value;
            EXPECT_EQ(ctx.gpr[r], want) << "r" << r;
        }
    }

    // Bytes in the hardware window come through the register dispatch.
    ppc_mmio_write(0xCD004200, 0xA1A2A3A4, 4);
    PPCContext ctx{};
    ppc_lswx(ctx, 4, 0xCD004201, 3);
    // The three bytes from offset 1 are A2, A3 and A4, and the fourth byte of the register is
    // cleared.
    EXPECT_EQ(ctx.gpr[4], 0xA2A3A400u);
}

TEST_F(Mem, StoreStringWordWritesRegistersTopByteFirst) {
    PPCContext ctx{};
    ctx.gpr[31] = 0x11223344;
    ctx.gpr[0] = 0x55667788;
    fill(k_area, 8, 0xF0);
    uint8_t untouched = mem_r8(k_area + 5);
    // Five bytes take all of r31 and the top byte of r0, which follows it. The byte after them
    // must keep its fill value.
    ppc_stswx(ctx, 31, k_area, 5);
    EXPECT_EQ(mem_r32(k_area), 0x11223344u);
    EXPECT_EQ(mem_r8(k_area + 4), 0x55);
    EXPECT_EQ(mem_r8(k_area + 5), untouched);

    fill(k_area, 8, 0xF0);
    std::vector<uint8_t> before = bytes(k_area, 8);
    ppc_stswx(ctx, 31, k_area, 0);
    EXPECT_EQ(bytes(k_area, 8), before);

    // 0xC1200002 is k_area + 2 through the mirror, and two bytes take the upper half of r0.
    ppc_stswx(ctx, 0, 0xC1200000 + 2, 2);  // uncached mirror of k_area
    EXPECT_EQ(mem_r16(k_area + 2), 0x5566u);

    // Cleared first, so the zero in the last byte of the result shows that a count of 3 left it
    // alone.
    ppc_mmio_write(0xCD004300, 0, 4);
    ppc_stswx(ctx, 31, 0xCD004300, 3);
    EXPECT_EQ(ppc_mmio_read(0xCD004300, 4), 0x11223300u);
}

TEST_F(Mem, GuestCStringStopsAtZeroLimitOrUnmappedMemory) {
    const char text[] = "hello";
    mem_write(k_area, text, sizeof text);
    EXPECT_EQ(guest_cstr(k_area, 100), "hello");
    // The limit counts characters: with 3 the string is cut before its zero is reached, and with 0
    // nothing is read.
    EXPECT_EQ(guest_cstr(k_area, 3), "hel");
    EXPECT_EQ(guest_cstr(k_area, 0), "");
    EXPECT_EQ(guest_cstr(k_area + 0x40000001, 100), "ello");

    // Three single-byte writes: the two letters and then the literal's own terminating zero, which
    // ends the string inside the register window.
    for (uint32_t i = 0; i < 3; ++i) ppc_mmio_write(0xCD004400 + i, "hw"[i], 1);
    EXPECT_EQ(guest_cstr(0xCD004400, 100), "hw");

    // A string without its zero at the end of main memory stops there instead of faulting.
    uint32_t saved = mem_r32(0x817FFFFC);
    // These four letters fill the last word of main memory, so there is no zero before the range
    // ends at 0x81800000.
    mem_w32(0x817FFFFC, 0x41424344);
    EXPECT_EQ(guest_cstr(0x817FFFFC, 100), "ABCD");
    mem_w32(0x817FFFFC, saved);
    EXPECT_EQ(guest_cstr(0x00000100, 100), "");
    // Every window is checked: the uncached mirror of unmapped memory, the space
    // above the locked cache; the locked cache itself reads.
    EXPECT_EQ(guest_cstr(0xC1800000, 100), "");
    EXPECT_EQ(guest_cstr(0xD4000000, 100), "");
    EXPECT_EQ(guest_cstr(0xE0004000, 100), "");
    EXPECT_EQ(guest_cstr(0xF0000000, 100), "");
    mem_write(LC_BASE, text, sizeof text);
    EXPECT_EQ(guest_cstr(LC_BASE, 100), "hello");
}

}  // namespace
