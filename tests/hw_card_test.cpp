// The memory card: a new image's layout, images that cannot be used, the
// command bytes through the bus, write-through to the file and on to the
// device, the image locked while attached, busy time and interrupt, the
// card's DMA timing, and what attaching it sets in SRAM.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "tests/card_fixture.h"
#include "tests/card_image.h"
#include "tests/exi_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// The two bytes are read high byte first, so 0x00 0x10 gives 16. Nothing checks the range, so the
// caller must know that at + 1 lies inside d.
uint16_t be16(const std::vector<uint8_t>& d, uint32_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// The sums at `at` cover the bytes from `from` up to but not including `to`. A mismatch does not
// end the test, so `what` has to tell which region failed.
void expect_checksums(const std::vector<uint8_t>& d, uint32_t from, uint32_t to, uint32_t at, const char* what) {
    EXPECT_TRUE(card_checksums_hold(d.data(), from, to, at)) << what;
}

// The size is asserted, not merely expected, because the checks after it index up to the image's
// last byte.
TEST_F(Card, NewImageIsFormattedWithEveryChecksumAnd251FreeBlocks) {
    std::vector<uint8_t> d = file_bytes(path);
    ASSERT_EQ(d.size(), 0x200000u);
    EXPECT_EQ(d, data());
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_EQ(be16(d, 0x22), 16) << "16 Mbit";
    EXPECT_EQ(d[0x25], 0) << "not Japanese";
    for (uint32_t i = 0x14; i < 0x22; ++i) EXPECT_EQ(d[i], 0) << i;
    expect_checksums(d, 0, 0x1FC, 0x1FC, "header");
    // Two copies of the directory, 0x2000 bytes each. The update counter at 0x1FFA and the sums at
    // 0x1FFC close each copy.
    for (uint32_t dir_at : {0x2000u, 0x4000u}) {
        EXPECT_EQ(be16(d, dir_at + 0x1FFA), 0);
        EXPECT_EQ(d[dir_at], 0xFF) << "no files";
        expect_checksums(d, dir_at, dir_at + 0x1FFC, dir_at + 0x1FFC, "directory");
    }
    // Here the sums come first, so the summed range starts 4 bytes in. The image has 0x200000 /
    // 0x2000 = 256 blocks; the header, two directories and two tables take blocks 0 to 4, which
    // leaves 251.
    for (uint32_t bat : {0x6000u, 0x8000u}) {
        EXPECT_EQ(be16(d, bat + 6), 251);
        EXPECT_EQ(be16(d, bat + 8), 4);
        expect_checksums(d, bat + 4, bat + 0x2000, bat, "allocation table");
    }
    // The first byte after the five system blocks and the last byte of the card stand for the
    // erased data area.
    EXPECT_EQ(d[0xA000], 0xFF);
    EXPECT_EQ(d[0x1FFFFF], 0xFF);
    // The format time is now, in time-base ticks since 2000.
    uint64_t when = 0;
    for (int i = 0; i < 8; ++i) when = when << 8 | d[0x0C + i];
    // 40500000 ticks make a second, and 946684800 is the Unix time of the start of 2000. The five
    // seconds allowed below cover the time between formatting and this check.
    int64_t seconds = int64_t(when / 40500000) + 946684800;
    EXPECT_LE(std::abs(seconds - pf_wall_seconds()), 5);
}

TEST_F(Card, ASecondCardOnTheImageIsRefusedWhileTheFirstHasIt) {
    // The second spelling reaches the same file through "..", so comparing path strings would not
    // be enough to refuse it. The message must still carry the path as it was given.
    for (const std::string& same : {path, dir + "/saves/../saves/MemoryCardA.USA.raw"}) {
        try {
            MemCard second(same, false);
            ADD_FAILURE() << same << " opened twice";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), same + " is in use by another program");
        }
    }
    ASSERT_TRUE(g_card);
    EXPECT_EQ(card({0x00, 0, 0, 0, 0, 0})[5], 16) << "the attached card goes on";
    {
        // The card is dropped under the hardware lock, in a block of its own so that the lock is
        // free again before the image is reopened.
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
    }
    EXPECT_NO_THROW(MemCard(path, false)) << "let go, the image opens again";
}

// On every host the writes' flushes run once the writes pause and the device
// confirms each, and a new image and its folder reach the device without a
// word. That the flushed pages left the page cache only POSIX shows
// (hw_card_posix_test.cpp).
TEST_F(Card, WritesAreFlushedOnceTheyPauseAndTheDeviceConfirmsEach) {
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
    }
    const std::string fresh = dir + "/saves/fresh.raw";
    // Capture starts before the attach and ends after the last write. The exact comparison at the
    // end therefore fails on any warning as well as on a missing attach line.
    testing::internal::CaptureStderr();
    hw_attach_card(fresh, false);
    uint64_t flushes = 0;
    for (const Writes& c : save_writes()) {
        send(c);
        // Well past the flush's own bound.
        CardFlushStats s = g_card->flush_stats();
        // Waits up to 2000 * 10 ms = 20 s for the count to move. Failures count too, so a failed
        // flush ends the wait at once and is reported below.
        for (int i = 0; i < 2000 && s.flushes + s.failures == flushes; ++i) {
            pf_sleep_ns(10000000);
            s = g_card->flush_stats();
        }
        EXPECT_GT(s.flushes, flushes) << c.what;
        EXPECT_EQ(s.failures, 0u) << c.what;
        // The sum is the next round's baseline, matching what the wait loop compares.
        flushes = s.flushes + s.failures;
        EXPECT_EQ(file_bytes(fresh), data()) << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "card: slot A is " + fresh + "\n");
}

TEST_F(Card, AttachingPublishesTheFlashIdentifierAndTheInsertion) {
    std::array<uint8_t, 12> id = g_card->sram_flash_id();
    uint8_t sum = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(g_sram[0x14 + i], id[i]);
        // The sum wraps at 8 bits; SRAM holds its complement, so a sum of 0x01 is stored as 0xFE.
        sum = uint8_t(sum + id[i]);
    }
    EXPECT_EQ(g_sram[0x3A], uint8_t(~sum));
    uint32_t csr = exi_get(0, EXI_CSR);
    EXPECT_TRUE(csr & 0x800) << "insertion interrupt";
    EXPECT_TRUE(csr & 0x1000) << "device present";
    // Writing 1 to the insertion bit clears it. The device-present bit is written as 0 here and
    // still reads as set.
    exi_set(0, EXI_CSR, 0x800);
    EXPECT_EQ(exi_get(0, EXI_CSR), 0x1000u);
    // The same image opened again keeps its contents.
    std::vector<uint8_t> before = data();
    hw_attach_card(path, true);
    EXPECT_EQ(data(), before);
}

TEST(CardFlashId, KnownSerialAndTime) {
    // The C standard's example rand(): next = next * 1103515245 + 12345.
    std::vector<uint8_t> c(0x200, 0);
    for (int i = 0; i < 12; ++i) c[i] = uint8_t(0x10 * i + 3);
    uint64_t time = 0x0000123456789ABCull;
    // The time goes in high byte first at 0x0C, right after the 12 serial bytes, as in a card's
    // header.
    for (int i = 0; i < 8; ++i) c[0x0C + i] = uint8_t(time >> (56 - 8 * i));
    std::array<uint8_t, 12> expect{};
    uint64_t s = time;
    for (int i = 0; i < 12; ++i) {
        // The generator steps twice per byte, and only this first step alters the identifier. With
        // s = 1, next is 1103527590, next >> 16 is 0x41C6, and 0xC6 is subtracted from the serial
        // byte. The product needs 64 bits, since even a 15-bit s overflows 32.
        uint64_t next = s * 1103515245ull + 12345;
        expect[i] = uint8_t(c[i] - uint8_t(next >> 16));
        uint32_t low = uint32_t(next >> 16);
        // The second step wraps at 32 bits before the shift and leaves a 15-bit state, so only the
        // first round sees the full 64-bit time.
        s = (uint32_t(low * 1103515245u + 12345u) >> 16) % 32768;
    }
    EXPECT_EQ(card_flash_id(c.data()), expect);
}

TEST(CardImage, UnusableImagesAreRefusedWithTheirReason) {
    std::string dir = test_dir("card_unusable");
    struct Case {
        const char* name;
        uint64_t size;
    } sizes[] = {{"odd.raw", 3000000}, {"small.raw", 0x40000}, {"big.raw", 0x2000000}, {"empty.raw", 0}};
    for (const auto& c : sizes) {
        std::string p = dir + "/" + c.name;
        { std::FILE* f = std::fopen(p.c_str(), "wb"); ASSERT_TRUE(f); std::fclose(f); }
        // The file is created empty and then stretched, so no contents need writing. The empty.raw
        // case stays at 0 bytes: an existing empty file is refused, not formatted as a new card.
        fs::resize_file(p, c.size);
        try {
            MemCard card(p, false);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      p + ": not a raw GameCube memory card (" + std::to_string(c.size) + " bytes)");
        }
        EXPECT_EQ(fs::file_size(p), c.size) << "a refused image is left as it was";
    }
    // A folder where the image should be.
    fs::create_directories(dir + "/folder.raw");
    EXPECT_THROW(MemCard(dir + "/folder.raw", false), std::runtime_error);
    // A card whose folder cannot be made: its parent is a file.
    write_file(dir + "/file", "x");
    try {
        MemCard card(dir + "/file/card.raw", false);
        ADD_FAILURE() << "created under a file";
    } catch (const std::runtime_error& e) {
        // The message names the ".new" file, because a new image is first created under that name.
        EXPECT_EQ(std::string(e.what()), "cannot create the memory card " + dir + "/file/card.raw.new");
    }
}

TEST_F(Card, RefusedImageLeavesTheAttachedCard) {
    std::string bad = dir + "/bad.raw";
    write_file(bad, std::string(3000000, '\0'));
    EXPECT_THROW(hw_attach_card(bad, false), std::runtime_error);
    ASSERT_TRUE(g_card);
    EXPECT_EQ(card({0x00, 0, 0, 0, 0, 0})[5], 16);
}

TEST_F(Card, CommandBytes) {
    // Each exchange returns one byte for every byte sent, so `out` and `in` have equal lengths.
    // The reply to the command byte itself is 0xFF.
    struct Case {
        const char* what;
        std::vector<uint8_t> out, in;
    } cases[] = {
        {"identify: the size in 128 KiB units at byte 5", {0x00, 0, 0, 0, 0, 0, 0}, {0xFF, 0, 0, 0, 0, 16, 0}},
        {"read identifier", {0x85, 0, 0, 0, 0}, {0xFF, 0xC2, 0x22, 0xC2, 0x22}},
        {"status: ready", {0x83, 0, 0}, {0xFF, 0x41, 0x41}},
        {"unknown command", {0x77, 1, 2}, {0xFF, 0xFF, 0xFF}},
        {"read: address, four dummy bytes, then data",
         {0x52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  data()[0], data()[1], data()[2]}},
    };
    for (const auto& c : cases) EXPECT_EQ(card(c.out), c.in) << c.what;
    // A read at the directory's update counter, through the address bytes.
    std::vector<uint8_t> in = card(with(0x52, 0x3FFA, {0, 0, 0, 0, 0, 0}));
    // Data starts at index 9, after one command byte, four address bytes and four dummy bytes.
    EXPECT_EQ(in[9], data()[0x3FFA]);
    EXPECT_EQ(in[10], data()[0x3FFB]);
    // Past the card's end the address wraps.
    in = card(with(0x52, 0x200000 + 0x25, {0, 0, 0, 0, 0}));
    EXPECT_EQ(in[9], data()[0x25]);
}

TEST_F(Card, ProgramWrapsInsideThePageAndReachesTheFileAtOnce) {
    card({0xF2, 0x00, 0x00, 0x00, 0x7F, 0xAB, 0xCD});  // the last byte of page 0, then its first
    wait_ready();
    EXPECT_EQ(data()[0x7F], 0xAB);
    EXPECT_EQ(data()[0x00], 0xCD);
    std::vector<uint8_t> f = file_bytes(path);
    EXPECT_EQ(f[0x7F], 0xAB);
    EXPECT_EQ(f[0x00], 0xCD);
    // A whole page at a later address, by DMA.
    constexpr uint32_t kBuffer = 0x80300000;
    std::vector<uint8_t> page(128);
    // The 128 values all differ, so a shifted or repeated transfer cannot match.
    for (int i = 0; i < 128; ++i) page[i] = uint8_t(i * 3 + 1);
    mem_write(kBuffer, page.data(), 128);
    // The card stays selected until the write of 0x8 below, so command, address and DMA data form
    // one program command.
    exi_set(0, EXI_CSR, EXI_CS_CARD);
    // The address is split as bits 9 and up, then bits 7 and 8, then the offset in the page.
    // 0xA080 gives 0x50, 1 and 0, so this word is 0xF2005001 and the next write sends the 0.
    exi_imm(0, 0xF2000000 | (0xA080 >> 9) << 8 | (0xA080 >> 7 & 3), 4, EXI_WRITE);
    exi_imm(0, uint32_t(0xA080 & 0x7F) << 24, 1, EXI_WRITE);
    exi_set(0, EXI_MAR, kBuffer);
    exi_set(0, EXI_LENGTH, 128);
    exi_set(0, EXI_CR, 1 | 2 | EXI_WRITE << 2);
    while (exi_get(0, EXI_CR) & 1) pf_sleep_ns(100000);
    exi_set(0, EXI_CSR, 0x8);
    f = file_bytes(path);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 0xA080, f.begin() + 0xA100), page);
    EXPECT_EQ(g_card->status() & CARD_BUSY, CARD_BUSY) << "programming takes its time";
}

TEST_F(Card, EraseBusyTimeInterruptAndClearStatus) {
    card({0x81, 0x01});
    card(with(0xF2, 0xA000, {1, 2, 3}));
    wait_ready();
    // Clears what the program command left in the status, so that the interrupt checked later
    // comes from the erase.
    card({0x89});
    // A command byte and one address byte are not enough for an erase.
    card({0xF1, 0x00});
    EXPECT_EQ(data()[0xA000], 1);
    int64_t before = pf_now_ns();
    card({0xF4, 0, 0});
    int64_t next;
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        next = hw_tick();
    }
    // The erase started between `before` and now, so its 5 ms completion must fall between these
    // two bounds.
    EXPECT_GE(next, before + 5000000);
    EXPECT_LE(next, pf_now_ns() + 5000000);
    EXPECT_EQ(card({0x83, 0})[1], 0x80 | 0x40) << "busy right after the release";
    EXPECT_EQ(data()[0xA000], 0xFF);
    EXPECT_EQ(file_bytes(path), std::vector<uint8_t>(0x200000, 0xFF)) << "the erase reached the file";
    pf_sleep_until_ns(next);
    EXPECT_EQ(card({0x83, 0})[1], 0x41);
    // Unmasks the EXI source in the processor interface; the card's request must pass this mask as
    // well as the channel's own enable bit to count as pending.
    ppc_mmio_write(0xCC003004, 0x10, 4);
    exi_set(0, EXI_CSR, 0x1 | 0x800);  // the EXI interrupt enabled; the insertion acknowledged
    EXPECT_TRUE(exi_get(0, EXI_CSR) & 0x2) << "the card interrupt";
    EXPECT_TRUE(hw_external_pending());
    exi_set(0, EXI_CSR, 0x1 | 0x2);
    EXPECT_TRUE(exi_get(0, EXI_CSR) & 0x2) << "still asked for until the card's status is cleared";
    card({0x89});
    exi_set(0, EXI_CSR, 0x1 | 0x2);
    EXPECT_FALSE(exi_get(0, EXI_CSR) & 0x2);
    EXPECT_FALSE(hw_external_pending());
}

TEST_F(Card, DmaReadCompletesAfterItsTransferTime) {
    constexpr uint32_t kBuffer = 0x80400000;
    exi_set(0, EXI_CSR, EXI_CS_CARD);
    // This word, the single byte and the four dummy bytes make up the 9 bytes before the data, so
    // the DMA starts at card address 0.
    exi_imm(0, 0x52000000, 4, EXI_WRITE);
    exi_imm(0, 0, 1, EXI_WRITE);
    exi_imm(0, 0, 4, EXI_WRITE);
    exi_set(0, EXI_MAR, kBuffer);
    exi_set(0, EXI_LENGTH, 128);
    int64_t start = pf_now_ns();
    exi_set(0, EXI_CR, 1 | 2 | EXI_READ << 2);
    // The transfer began between `start` and `written`, which bound the due time: 250 us after one
    // or the other.
    int64_t written = pf_now_ns();
    std::vector<uint8_t> got(128);
    mem_read(kBuffer, got.data(), 128);
    EXPECT_EQ(got, std::vector<uint8_t>(data().begin(), data().begin() + 128)) << "the bytes are there at once";
    int64_t due, asked;
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        asked = pf_now_ns();
        due = hw_tick();
    }
    // A thread held up past the completion finds the transfer done, and learns nothing about its time.
    if (asked < start + 250000) {
        EXPECT_GE(due, start + 250000);
        EXPECT_LE(due, written + 250000);
    }
    if (pf_now_ns() < start + 250000) {
        EXPECT_TRUE(exi_get(0, EXI_CR) & 1) << "still running";
    }
    // Sleeps to the latest possible due time, after which the start bit must be clear and the
    // transfer-complete bit set.
    pf_sleep_until_ns(written + 250000);
    EXPECT_FALSE(exi_get(0, EXI_CR) & 1);
    EXPECT_TRUE(exi_get(0, EXI_CSR) & 0x8);
    exi_set(0, EXI_CSR, 0x8);
}

}  // namespace
