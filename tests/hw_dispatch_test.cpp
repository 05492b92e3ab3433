// The hardware dispatch's blocks: the processor interface, the width rules of
// the 16-bit video registers, the Hollywood registers and the mirrors.
#include <gtest/gtest.h>

#include "disc/disc.h"
#include "hw/hw.h"
#include "runtime/core.h"
#include "tests/test_support.h"

namespace {

TEST(HwProcessorInterface, CauseMaskAndRevision) {
    for (int width : {1, 2, 4}) EXPECT_EQ(ppc_mmio_read(0xCC00302C, width), 0x246500B1u) << width;
    // The cause is computed: writing it changes nothing, and the reset switch reads released.
    uint32_t before = ppc_mmio_read(0xCC003000, 4);
    ppc_mmio_write(0xCC003000, 0xFFFFFFFF, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC003000, 4), before);
    EXPECT_TRUE(before & 0x00010000);
    // The reset switch alone never makes an external interrupt, whatever the mask.
    ppc_mmio_write(0xCC003004, 0xFFFFFFFF, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC003004, 4), 0xFFFFFFFFu);
    EXPECT_FALSE(hw_external_pending());
    ppc_mmio_write(0xCC003004, 0, 4);
}

TEST(HwProcessorInterface, DisplayInterruptRaisesTheVideoCause) {
    for (uint32_t di : {0xCC002030u, 0xCC002034u, 0xCC002038u, 0xCC00203Cu}) ppc_mmio_write(di, 0, 4);
    ppc_mmio_write(0xCC003004, 0x100, 4);
    ppc_mmio_write(0xCC002030, 0x1000, 2);  // DI0 enabled, status clear
    EXPECT_FALSE(ppc_mmio_read(0xCC003000, 4) & 0x100);
    hw_vi_retrace();
    EXPECT_TRUE(ppc_mmio_read(0xCC003000, 4) & 0x100);
    EXPECT_TRUE(hw_external_pending());
    ppc_mmio_write(0xCC003004, 0, 4);  // masked: still a cause, no interrupt
    EXPECT_FALSE(hw_external_pending());
    ppc_mmio_write(0xCC003004, 0x100, 4);
    ppc_mmio_write(0xCC002030, 0x1000, 2);  // the guest acknowledges by clearing the status bit
    EXPECT_FALSE(ppc_mmio_read(0xCC003000, 4) & 0x100);
    EXPECT_FALSE(hw_external_pending());
    ppc_mmio_write(0xCC002030, 0, 2);
    ppc_mmio_write(0xCC003004, 0, 4);
}

TEST(HwVideoRegisters, SixteenBitWidthRules) {
    ppc_mmio_write(0xCC002000, 0x12345678, 4);  // VTR = 0x1234, DCR = 0x5678 less its reset bit
    EXPECT_EQ(ppc_mmio_read(0xCC002000, 2), 0x1234u);
    EXPECT_EQ(ppc_mmio_read(0xCC002002, 2), 0x567Au & ~2u);
    EXPECT_EQ(ppc_mmio_read(0xCC002000, 4), 0x12345678u);
    EXPECT_EQ(ppc_mmio_read(0xCC002001, 1), 0x34u);
    EXPECT_EQ(ppc_mmio_read(0xCC002000, 1), 0x12u);
    ppc_mmio_write(0xCC002001, 0xAB, 1);  // replaces the low byte only
    EXPECT_EQ(ppc_mmio_read(0xCC002000, 2), 0x12ABu);
    ppc_mmio_write(0xCC002000, 0xCD, 1);
    EXPECT_EQ(ppc_mmio_read(0xCC002000, 2), 0xCDABu);
    ppc_mmio_write(0xCC002000, 0, 4);
}

TEST(HwHollywood, NarrowReadsPickTheAddressedPart) {
    ppc_mmio_write(0xCD0000C0, 0x12345678, 4);  // GPIO out
    EXPECT_EQ(ppc_mmio_read(0xCD0000C0, 2), 0x1234u);
    EXPECT_EQ(ppc_mmio_read(0xCD0000C2, 2), 0x5678u);
    EXPECT_EQ(ppc_mmio_read(0xCD0000C1, 1), 0x34u);
    EXPECT_EQ(ppc_mmio_read(0xCD0000C3, 1), 0x78u);
    EXPECT_EQ(ppc_mmio_read(0xCD0000C8, 4), 0x12345678u & 0x4000);  // the input reads back bit 14
    ppc_mmio_write(0xCD0000C0, 0, 4);
}

TEST(HwHollywood, NarrowWritesAreFatal) {
    EXPECT_EXIT(ppc_mmio_write(0xCD000004, 1, 2), testing::ExitedWithCode(1),
                "^tovrik: 16-bit write to Hollywood register CD000004\n$");
    EXPECT_EXIT(ppc_mmio_write(0xCD800101, 1, 1), testing::ExitedWithCode(1),
                "^tovrik: 8-bit write to Hollywood register CD800101\n$");
}

TEST(HwMirrors, TheAudioControlRegisterHasThreeAddresses) {
    ppc_mmio_write(0xCD006C00, 0x00000041, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC006C00, 4), 0x41u);
    EXPECT_EQ(ppc_mmio_read(0xCD806C00, 4), 0x41u);
    ppc_mmio_write(0xCD006C00, 0, 4);
}

}  // namespace
