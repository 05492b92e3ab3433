// The external bus through the register dispatch: the register write rules,
// immediate and DMA transfers, the boot-ROM chip's address map (ROM and fonts,
// clock, SRAM, UART) and the bus's interrupt in the processor interface.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "runtime/mem.h"
#include "tests/exi_support.h"
#include "tests/test_support.h"

namespace {

// Drives the external bus as a guest would, through its memory-mapped registers, and checks the
// bytes, status bits and log lines that result. A test writes a chip select to CSR, starts a
// transfer through CR or the immediate helper, then writes 0x8 to CSR, which clears transfer
// complete and drops the select together. ipl_read and ipl_write wrap a complete command to the
// boot-ROM chip. Bus and card state are global, so the fixture resets both before and after a test
// while holding g_hw; tests that load fonts clear g_rom themselves.
class Exi : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
        exi_init();
    }
    void TearDown() override {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
        exi_init();
        // The interrupt test sets this mask to 0x10; left set, it would carry over into tests run
        // later in the same process.
        ppc_mmio_write(0xCC003004, 0, 4);
    }
};

// A 4-byte IPL command for an address, read or write.
uint32_t ipl_command(uint32_t address, bool write) { return (write ? 0x80000000u : 0) | address << 6; }

// Keeps the chip selected from the command to the last data byte, then deselects so that the next
// command starts afresh. The n zero bytes are fillers whose replies form the result. The address
// goes out shifted left by six: 0x1FCF00 is sent as 0x07F3C000.
std::vector<uint8_t> ipl_read(uint32_t address, size_t n) {
    exi_set(0, EXI_CSR, EXI_CS_IPL);
    exi_imm(0, ipl_command(address, false), 4, EXI_WRITE);
    std::vector<uint8_t> out = exi_bytes(0, std::vector<uint8_t>(n, 0));
    exi_set(0, EXI_CSR, 0);
    return out;
}

// Takes a std::string so that the data may hold NUL bytes, provided the caller gives the length
// explicitly.
void ipl_write(uint32_t address, const std::string& bytes) {
    exi_set(0, EXI_CSR, EXI_CS_IPL);
    exi_imm(0, ipl_command(address, true), 4, EXI_WRITE);
    exi_bytes(0, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    exi_set(0, EXI_CSR, 0);
}

TEST_F(Exi, RegisterWriteRules) {
    // Raised interrupt bits (1, 3, 11) are the card tests' subject: they need the slot.
    struct Case {
        const char* what;
        // The value 0x80A is bits 1, 3 and 11, which must read back as 0. The value 0x36 has bit
        // 0, the start bit, clear, so CR just stores it.
        uint32_t reg, written, after;
    } cases[] = {
        {"masks and chip selects take the written value", EXI_CSR, 0x485, 0x485},
        {"raised bits cannot be set by writing", EXI_CSR, 0x80A, 0x000},
        {"MAR keeps 32-byte aligned RAM addresses", EXI_MAR, 0xFFFFFFFF, 0x1FFFFFE0},
        {"LENGTH keeps multiples of 32", EXI_LENGTH, 0xFFFFFFFF, 0x03FFFFE0},
        {"DATA as written", EXI_DATA, 0x12345678, 0x12345678},
        {"CR as written when it starts nothing", EXI_CR, 0x36, 0x36},
    };
    for (const Case& c : cases) {
        for (uint32_t ch = 0; ch < 3; ++ch) {
            exi_set(ch, c.reg, c.written);
            EXPECT_EQ(exi_get(ch, c.reg), c.after) << c.what << ", channel " << ch;
            // Zeroes the register so that one case's value cannot leak into the next.
            exi_set(ch, c.reg, 0);
        }
    }
}

TEST_F(Exi, TransferCompleteClearsByWritingOneAndEveryReadWidthGivesTheWholeRegister) {
    // Nothing is selected on channel 1, yet the transfer still completes and raises bit 3.
    exi_imm(1, 0, 4, EXI_READ);
    EXPECT_EQ(exi_get(1, EXI_CSR), 0x8u);
    EXPECT_EQ(exi_get(1, EXI_CR) & 1, 0u) << "a finished transfer clears start";
    // A big-endian byte read of a stored 0x00000008 would give 0 here, so this tells the
    // whole-register rule apart from the plain store.
    for (int width : {1, 2, 4}) EXPECT_EQ(ppc_mmio_read(exi_reg(1, EXI_CSR), width), 0x8u) << width;
    exi_set(1, EXI_CSR, 0x0);
    EXPECT_EQ(exi_get(1, EXI_CSR), 0x8u);
    exi_set(1, EXI_CSR, 0x8);
    EXPECT_EQ(exi_get(1, EXI_CSR), 0x0u);
}

TEST_F(Exi, OffsetsPastTheChannelsAreThePlainStore) {
    // Three channels of 0x14 bytes each end at 0x3C, so this is the first offset past them.
    ppc_mmio_write(0xCD00683C, 0xCAFEF00D, 4);
    EXPECT_EQ(ppc_mmio_read(0xCD00683C, 4), 0xCAFEF00Du);
    // A stray offset inside a channel is its data register.
    ppc_mmio_write(exi_reg(2, 0x11), 0x01020304, 4);
    EXPECT_EQ(exi_get(2, EXI_DATA), 0x01020304u);
}

TEST_F(Exi, ImmediateTransfersWithAbsentDevices) {
    struct Case {
        uint32_t channel, cs, n, dir, data, expect;
    } cases[] = {
        {0, 0, 4, EXI_READ, 0x11223344, 0xFFFFFFFF},           // nothing selected
        {0, EXI_CS_CARD, 4, EXI_READ, 0, 0xFFFFFFFF},          // no card in the slot
        {1, EXI_CS_CARD, 2, EXI_READ, 0, 0xFFFF0000},          // bytes past n read 0
        {2, 0x200, 1, EXI_READ_WRITE, 0xAB000000, 0xFF000000},
        {1, EXI_CS_CARD, 4, EXI_WRITE, 0x11223344, 0x11223344},  // a write leaves DATA
    };
    // Absent devices read as ones, and DATA is filled from its top byte: two bytes give
    // 0xFFFF0000, one gives 0xFF000000.
    for (const auto& c : cases) {
        exi_set(c.channel, EXI_CSR, c.cs);
        EXPECT_EQ(exi_imm(c.channel, c.data, c.n, c.dir), c.expect) << c.channel << " " << c.n << " " << c.dir;
        exi_set(c.channel, EXI_CSR, 0x8);
    }
}

TEST_F(Exi, DmaWithAbsentDevicesReadsOnesAndWritesNothing) {
    constexpr uint32_t kBuffer = 0x80300000;
    struct Case {
        uint32_t channel, cs, dir;
        uint8_t expect;
    } cases[] = {
        {0, EXI_CS_CARD, EXI_READ, 0xFF},   // no card in the slot
        {1, EXI_CS_CARD, EXI_READ, 0xFF},
        {2, 0, EXI_READ_WRITE, 0xFF},       // nothing selected
        {1, EXI_CS_CARD, EXI_WRITE, 'x'},   // RAM keeps its bytes
    };
    for (const auto& c : cases) {
        // Fills 96 bytes but transfers 64, so the last 32 show whether a DMA runs past its length.
        mem_write(kBuffer, std::string(96, 'x').data(), 96);
        exi_set(c.channel, EXI_CSR, c.cs);
        exi_set(c.channel, EXI_MAR, kBuffer & 0x1FFFFFFF);
        exi_set(c.channel, EXI_LENGTH, 64);
        // Bit 0 starts the transfer, bit 1 chooses DMA and the direction sits from bit 2 up; MAR
        // and LENGTH must be set before this write.
        exi_set(c.channel, EXI_CR, 1 | 2 | c.dir << 2);
        EXPECT_EQ(exi_get(c.channel, EXI_CR) & 1, 0u) << c.channel;
        exi_set(c.channel, EXI_CSR, 0x8);
        uint8_t got[96];
        mem_read(kBuffer, got, 96);
        EXPECT_EQ(got[0], c.expect) << c.channel << " " << c.dir;
        EXPECT_EQ(got[63], c.expect) << c.channel << " " << c.dir;
        EXPECT_EQ(got[64], 'x') << "past the length, channel " << c.channel;
    }
}

TEST_F(Exi, ClockReadsSecondsSince2000MostSignificantFirst) {
    // 946684800 is the Unix time of 1 January 2000 UTC. Sampling the host clock on both sides of
    // the read keeps a second that ticks over in between from failing the test.
    uint32_t before = uint32_t(std::time(nullptr) - 946684800);
    std::vector<uint8_t> b = ipl_read(0x800000, 4);
    uint32_t after = uint32_t(std::time(nullptr) - 946684800);
    uint32_t seconds = uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(ipl_command(0x800000, false), 0x20000000u);
}

TEST_F(Exi, SramReadsItsDefaultsByDmaAndKeepsWrites) {
    // A DMA read of the whole SRAM into guest memory.
    constexpr uint32_t kBuffer = 0x80100000;
    // The filler makes any byte the DMA fails to write stand out in the comparison with g_sram.
    mem_write(kBuffer, std::string(64, 'x').data(), 64);
    exi_set(0, EXI_CSR, EXI_CS_IPL);
    // The command goes out as an immediate write and the chip stays selected, so the DMA that
    // follows continues the same command.
    exi_imm(0, ipl_command(0x800004, false), 4, EXI_WRITE);
    exi_set(0, EXI_MAR, kBuffer & 0x1FFFFFFF);
    exi_set(0, EXI_LENGTH, 64);
    exi_set(0, EXI_CR, 1 | 2 | EXI_READ << 2);
    EXPECT_EQ(exi_get(0, EXI_CR) & 1, 0u) << "a DMA to the boot-ROM chip completes at once";
    EXPECT_TRUE(exi_get(0, EXI_CSR) & 0x8);
    exi_set(0, EXI_CSR, 0x8);
    uint8_t sram[64];
    mem_read(kBuffer, sram, 64);
    EXPECT_EQ(0, std::memcmp(sram, g_sram, 64));
    EXPECT_EQ(sram[1], 0x2C);
    EXPECT_EQ(sram[2], 0xFF);
    EXPECT_EQ(sram[3], 0xD0);
    EXPECT_EQ(sram[0x13], 0x2C);

    ipl_write(0x800004 + 0x10, "\x5A\xA5");
    // Reads one byte more than was written: the third must still be 0, which shows that the write
    // stopped after two.
    std::vector<uint8_t> back = ipl_read(0x800004 + 0x10, 3);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x5A, 0xA5, 0x00}));
}

TEST_F(Exi, UartLogsWholeLinesOnly) {
    testing::internal::CaptureStderr();
    ipl_write(0x800400, std::string("OK\n", 3));
    ipl_write(0x800400, std::string("\r\n", 2));
    // The explicit length of 4 keeps the embedded NUL, which the log drops. A carriage return ends
    // a line just as a newline does, and the empty lines from the write before print nothing.
    ipl_write(0x800400, std::string("a\0b\r", 4));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "uart: OK\nuart: ab\n");
}

TEST_F(Exi, RomReadsTheFontsAndUnansweredAddressesLogOncePerCommand) {
    std::string dir = test_dir("exi_fonts");
    // The western font starts at 0x1FCF00 and 0x3100 bytes take it to 0x200000, so the 16 extra
    // bytes do not fit. The lone 'w' at the front proves where the file begins.
    std::string western(0x3100 + 16, 'W'), japanese(0x100, 'J');
    western[0] = 'w';
    write_file(dir + "/font_western.bin", western);
    write_file(dir + "/font_japanese.bin", japanese);
    EXPECT_TRUE(hw_load_fonts(dir));
    EXPECT_EQ(ipl_read(0x1FCF00, 2), (std::vector<uint8_t>{'w', 'W'}));
    EXPECT_EQ(ipl_read(0x1AFF00, 1), (std::vector<uint8_t>{'J'}));
    // The western file is cut at the end of the ROM.
    EXPECT_EQ(ipl_read(0x1FFFFF, 1), (std::vector<uint8_t>{'W'}));
    EXPECT_FALSE(hw_load_fonts(dir + "/missing"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(ipl_read(0x300000, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "exi: IPL read at 300000\n");
    std::memset(g_rom, 0, IPL_ROM_SIZE);
}

TEST_F(Exi, TheProjectsFontFilesLoadWhereTheRuntimeLooks) {
    for (std::string dir : {std::string(DEMO_DISC) + "/../fonts", std::string(DEMO_DISC) + "/../../../tools/sys-files"}) {
        // Clearing first keeps the second directory from passing on the fonts loaded from the
        // first.
        std::memset(g_rom, 0, IPL_ROM_SIZE);
        ASSERT_TRUE(hw_load_fonts(dir)) << dir;
        EXPECT_EQ(ipl_read(0x1FCF00, 4), (std::vector<uint8_t>{'P', 'B', 'F', 'N'}));
        EXPECT_EQ(ipl_read(0x1AFF00, 4), (std::vector<uint8_t>{'P', 'B', 'F', 'N'}));
        // The western file's 'A' (code 0x41, 16 bytes a glyph after a 16-byte header) is drawn.
        std::vector<uint8_t> a = ipl_read(0x1FCF00 + 0x10 + (0x41 - 0x20) * 16, 16);
        // The glyph lies 0x10 + 0x21 * 16 = 0x220 bytes into the font, at 0x1FD120; sixteen zero
        // bytes would be a blank.
        EXPECT_NE(a, std::vector<uint8_t>(16, 0));
    }
    std::memset(g_rom, 0, IPL_ROM_SIZE);
}

TEST_F(Exi, DmaWriteSendsGuestBytesAndDmaPastRamHarmsNothing) {
    constexpr uint32_t kBuffer = 0x80200000;
    std::string text = "dma line\n";
    // LENGTH holds multiples of 32, so the text is padded with NULs, which the UART leaves out of
    // its line.
    text.resize(32, '\0');
    mem_write(kBuffer, text.data(), 32);
    testing::internal::CaptureStderr();
    exi_set(0, EXI_CSR, EXI_CS_IPL);
    exi_imm(0, ipl_command(0x800400, true), 4, EXI_WRITE);
    exi_set(0, EXI_MAR, kBuffer);
    exi_set(0, EXI_LENGTH, 32);
    exi_set(0, EXI_CR, 1 | 2 | EXI_WRITE << 2);
    exi_set(0, EXI_CSR, 0x8);
    // MAR points past the end of RAM: the reads are zeros, the writes go nowhere.
    exi_set(0, EXI_CSR, EXI_CS_IPL);
    exi_imm(0, ipl_command(0x800004, false), 4, EXI_WRITE);
    // The 64 bytes would run from 0x1FFFFFE0 to 0x20000020; the log names the start by its
    // 0x80000000-based address, 9FFFFFE0.
    exi_set(0, EXI_MAR, 0x1FFFFFE0);
    exi_set(0, EXI_LENGTH, 0x40);
    exi_set(0, EXI_CR, 1 | 2 | EXI_READ << 2);
    exi_set(0, EXI_CSR, 0x8);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("uart: dma line\n"), std::string::npos) << err;
    EXPECT_NE(err.find("exi: DMA of 64 bytes at 9FFFFFE0 reaches past RAM"), std::string::npos) << err;
}

TEST_F(Exi, EnabledInterruptsReachTheProcessorInterface) {
    ppc_mmio_write(0xCC003004, 0x10, 4);
    exi_set(2, EXI_CSR, 0x0);
    exi_imm(2, 0, 1, EXI_READ);
    EXPECT_FALSE(ppc_mmio_read(0xCC003000, 4) & 0x10) << "transfer complete without its mask";
    EXPECT_FALSE(hw_external_pending());
    // Writes the mask, bit 2, and leaves bit 3 as 0, so the completion raised earlier survives and
    // becomes pending at once.
    exi_set(2, EXI_CSR, 0x4);
    EXPECT_TRUE(ppc_mmio_read(0xCC003000, 4) & 0x10);
    EXPECT_TRUE(hw_external_pending());
    // Clears the completion but keeps the mask set, so the interrupt drops because its cause is
    // gone.
    exi_set(2, EXI_CSR, 0x4 | 0x8);
    EXPECT_FALSE(hw_external_pending());
}

}  // namespace
