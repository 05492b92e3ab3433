// The hardware register dispatch as far as the plain register store goes:
// banks, widths, the mirror rewrites, the access log and the gather pipe.
#include <gtest/gtest.h>

#include <mutex>

#include "hw/hw.h"
#include "runtime/core.h"
#include "runtime/ppc_contract.h"
#include "tests/test_support.h"

namespace {

TEST(HwStore, BankFollowsBit24AndOffsetTheLow16Bits) {
    ppc_mmio_write(0xCC004800, 0x11111111, 4);
    ppc_mmio_write(0xCD004800, 0x22222222, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC004800, 4), 0x11111111u);
    EXPECT_EQ(ppc_mmio_read(0xCD004800, 4), 0x22222222u);
    // Bits 16-23 outside the rewritten values do not select anything: the page is decoded by its low 16 bits.
    EXPECT_EQ(ppc_mmio_read(0xCD124800, 4), 0x22222222u);
    EXPECT_EQ(ppc_mmio_read(0xCDFF4800, 4), 0x22222222u);
}

TEST(HwStore, WidthsAreBigEndianMostSignificantFirst) {
    constexpr uint32_t x = 0xCC004900;
    ppc_mmio_write(x, 0xA1B2C3D4, 4);
    struct Read {
        uint32_t address;
        int width;
        uint32_t expected;
    } reads[] = {
        {x, 4, 0xA1B2C3D4}, {x, 2, 0xA1B2}, {x + 2, 2, 0xC3D4}, {x + 1, 2, 0xB2C3}, {x, 1, 0xA1},
        {x + 1, 1, 0xB2},   {x + 3, 1, 0xD4}, {x, 3, 0xA1B2C3D4}, {x, 0, 0xA1B2C3D4}, {x + 1, 4, 0xB2C3D400},
    };
    for (const Read& r : reads)
        EXPECT_EQ(ppc_mmio_read(r.address, r.width), r.expected) << std::hex << r.address << " width " << r.width;

    struct Write {
        uint32_t address, value;
        int width;
        uint32_t word_after;  // the 32-bit word at x afterwards
    } writes[] = {
        {x + 1, 0xFFFF5566, 2, 0xA15566D4},  // only the low 16 bits of the value
        {x + 3, 0x1277, 1, 0xA1556677},
        {x, 0x01020304, 8, 0x01020304},      // any width other than 1 or 2 is 4
        {x + 2, 0xAABBCCDD, 4, 0x0102AABB},
    };
    for (const Write& w : writes) {
        ppc_mmio_write(w.address, w.value, w.width);
        EXPECT_EQ(ppc_mmio_read(x, 4), w.word_after) << std::hex << w.address << " width " << w.width;
    }
    EXPECT_EQ(ppc_mmio_read(x + 4, 2), 0xCCDDu);
}

TEST(HwStore, MirroredAddressesReachTheSameBytes) {
    struct Case {
        uint32_t write, read;
    } cases[] = {
        {0xCC006480, 0xCD006480},  // 0xCC006xxx is the 0xCD006xxx page
        {0xCD006484, 0xCC006484},
        {0xCD806488, 0xCD006488},  // 0xCD80xxxx folds onto 0xCD00xxxx
        {0xCC80A000, 0xCD00A000},  // so does 0xCC80xxxx: bits 16-23 are 0x80
        {0xCD00A004, 0xCD80A004},
        {0xCC006490, 0xCD806490},
    };
    uint32_t value = 0x10203040;
    for (const Case& c : cases) {
        ppc_mmio_write(c.write, ++value, 4);
        EXPECT_EQ(ppc_mmio_read(c.read, 4), value) << std::hex << c.write << " -> " << c.read;
    }
    // Without a rewrite, bank 0 and bank 1 stay apart.
    ppc_mmio_write(0xCC00A008, 0x5555, 2);
    ppc_mmio_write(0xCD00A008, 0x6666, 2);
    EXPECT_EQ(ppc_mmio_read(0xCC00A008, 2), 0x5555u);
}

TEST(HwStore, AccessRunningPastTheBankEndWrapsInsideTheBank) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    uint32_t saved_end = hw_store_read(0xCD00FFFC, 4), saved_start = hw_store_read(0xCD000000, 4);
    uint32_t saved_other = hw_store_read(0xCC000000, 4);

    hw_store_write(0xCD00FFFE, 0x01020304, 4);
    EXPECT_EQ(hw_store_read(0xCD00FFFE, 2), 0x0102u);
    EXPECT_EQ(hw_store_read(0xCD000000, 2), 0x0304u);
    EXPECT_EQ(hw_store_read(0xCD00FFFF, 4), 0x02030400u | (saved_start & 0xFF));
    EXPECT_EQ(hw_store_read(0xCC000000, 4), saved_other) << "wrapped into the other bank";

    hw_store_write(0xCD00FFFC, saved_end, 4);
    hw_store_write(0xCD000000, saved_start, 4);
}

TEST(HwStore, GatherPipeRangeReadsTheStoreAndIsNotWrittenByPipeWrites) {
    ppc_wpar_write(0);
    uint32_t before = ppc_mmio_read(0xCC008000, 4);
    ppc_mmio_write(0xCC008000, 0xFFFFFFFF, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC008000, 4), before);
    ppc_wpar_write(0);
}

class MmioLog : public testing::Test {
protected:
    void SetUp() override {
        g_mmio_log = true;
        testing::internal::CaptureStderr();
    }
    std::string finish() {
        std::string err = testing::internal::GetCapturedStderr();
        g_mmio_log = false;
        return err;
    }
};

TEST_F(MmioLog, EachAddressKindAndWidthClassIsLoggedOnce) {
    ppc_mmio_write(0xCC00B010, 0x89ABCDEF, 4);  // before the value takes effect
    ppc_mmio_write(0xCC00B010, 0x01234567, 4);
    ppc_mmio_read(0xCC00B010, 4);
    ppc_mmio_read(0xCC00B010, 4);
    ppc_mmio_read(0xCC00B010, 2);
    ppc_mmio_read(0xCC00B010, 1);  // 8 and 16 bits share a key
    ppc_mmio_write(0xCC00B012, 0x4567, 2);
    ppc_mmio_read(0xCD00B010, 4);
    ppc_mmio_read(0xCD80B010, 4);  // logged under the address the guest gave
    ppc_mmio_write(0xCC008000, 0x61000000, 4);  // gather-pipe writes are not logged
    ppc_wpar_write(0);
    EXPECT_EQ(finish(),
              "mmio W32 CC00B010 = 89ABCDEF   \n"
              "mmio R32 CC00B010 = 01234567   \n"
              "mmio R16 CC00B010 = 00000123   \n"
              "mmio W16 CC00B012 = 00004567   \n"
              "mmio R32 CD00B010 = 00000000   \n"
              "mmio R32 CD80B010 = 00000000   \n");
}

TEST_F(MmioLog, NamesTheCallersLinkRegister) {
    g_names[0x80123400] = RtSymbol{0x100, "mmio_caller"};
    PPCContext ctx{};
    ctx.lr = 0x80123456;
    t_ppc = &ctx;
    ppc_mmio_read(0xCC00B100, 4);
    t_ppc = nullptr;
    g_names.erase(0x80123400);
    EXPECT_EQ(finish(), "mmio R32 CC00B100 = 00000000   mmio_caller+0x56\n");
}

TEST_F(MmioLog, IsSilentWhenOff) {
    g_mmio_log = false;
    ppc_mmio_read(0xCC00B200, 4);
    ppc_mmio_write(0xCC00B200, 1, 4);
    EXPECT_EQ(finish(), "");
}

// Bursts seen by the graphics FIFO: each one moves its write pointer 32 bytes on.
uint64_t fifo_bursts() { return (ppc_mmio_read(0xCC003014, 4) & 0x1FFFFFFF) / 32; }

TEST(GatherPipe, HandsOnEveryCompleted32ByteBurst) {
    test_guest_memory();
    // A FIFO without an end that does not wrap, with the command processor not reading.
    ppc_mmio_write(0xCC000002, 0, 2);
    ppc_mmio_write(0xCC00300C, 0, 4);
    ppc_mmio_write(0xCC003010, 0, 4);
    ppc_mmio_write(0xCC003014, 0x01700000, 4);
    struct Step {
        int width, writes;  // width 0: a write to the gather address register
        uint64_t bursts;    // total since the test began
    } steps[] = {
        {0, 0, 0},
        {4, 6, 0},   // 24 bytes: nothing yet
        {4, 1, 0},
        {4, 1, 1},   // the eighth word completes a burst
        {4, 1, 1},   // the ninth leaves 4 bytes behind ...
        {4, 6, 1},   // ... so 28 more bytes are not enough ...
        {4, 1, 2},   // ... and 32 are
        {4, 6, 2},
        {4, 3, 3},   // 24 + 12: one flush, 4 left
        {4, 6, 3},
        {4, 1, 4},
        {2, 15, 4},
        {2, 1, 5},
        {1, 31, 5},
        {1, 1, 6},
        {4, 7, 6},
        {0, 0, 6},   // discards the 28 bytes gathered
        {4, 7, 6},
        {4, 1, 7},
        {2, 1, 7},
        {4, 7, 7},   // 2 + 28 = 30
        {1, 1, 7},
        {2, 1, 8},   // 33: one flush, one byte left
        {4, 7, 8},
        {2, 1, 8},   // 31
        {1, 1, 9},
    };
    uint64_t start = fifo_bursts();
    uint32_t address = 0xCC008000;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (s.width == 0) ppc_wpar_write(0x0C008000);
        for (int n = 0; n < s.writes; ++n) {
            ppc_mmio_write(address, 0x61000000u + uint32_t(n), s.width);
            address = 0xCC008000 + (address + 4) % 0x1000;  // anywhere in the 4 KiB window gathers
        }
        EXPECT_EQ(fifo_bursts() - start, s.bursts) << "step " << i;
    }
    ppc_wpar_write(0);
}

}  // namespace
