// The memory card: a new image's layout, images that cannot be used, the
// command bytes through the bus, write-through to the file and on to the
// device, the image locked while attached, busy time and interrupt, the
// card's DMA timing, and what attaching it sets in SRAM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "tests/card_image.h"
#include "tests/exi_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

uint16_t be16(const std::vector<uint8_t>& d, uint32_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::string s = read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Pages of a file that the page cache holds changed but not yet on the device,
// from the kernel's own page flags (reading them takes root); -1 when they
// cannot be read here.
long unflushed_pages(const std::string& path) {
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const int flags = open("/proc/kpageflags", O_RDONLY | O_CLOEXEC);
    const size_t bytes = size_t(fs::file_size(path));
    void* view = fd >= 0 && bytes ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    long dirty = map >= 0 && flags >= 0 && view != MAP_FAILED ? 0 : -1;
    for (size_t at = 0; dirty >= 0 && at < bytes; at += size_t(page)) {
        const volatile uint8_t* p = static_cast<const uint8_t*>(view) + at;
        (void)*p;  // the file's page, mapped in
        uint64_t entry = 0, page_flags = 0;
        const off_t slot = off_t(reinterpret_cast<uintptr_t>(p) / uintptr_t(page) * 8);
        if (pread(map, &entry, 8, slot) != 8 || !(entry >> 63)) {
            dirty = -1;
            break;
        }
        const uint64_t frame = entry & ((1ull << 55) - 1);  // 0: frames are hidden from this process
        if (frame == 0 || pread(flags, &page_flags, 8, off_t(frame * 8)) != 8) {
            dirty = -1;
            break;
        }
        dirty += (page_flags >> 4 & 1) | (page_flags >> 8 & 1);  // dirty, or on its way to the device
    }
    if (view != MAP_FAILED) munmap(view, bytes);
    for (int f : {fd, map, flags})
        if (f >= 0) close(f);
    return dirty;
}

void expect_checksums(const std::vector<uint8_t>& d, uint32_t from, uint32_t to, uint32_t at, const char* what) {
    EXPECT_TRUE(card_checksums_hold(d.data(), from, to, at)) << what;
}

// The card attached in slot A at a fresh path, removed again afterwards.
class Card : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        dir = test_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/saves/MemoryCardA.USA.raw";
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        exi_init();
        hw_attach_card(path, false);
    }
    void TearDown() override {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
        exi_init();
        ppc_mmio_write(0xCC003004, 0, 4);
    }
    std::vector<uint8_t> card(const std::vector<uint8_t>& out) { return exi_command(EXI_CS_CARD, out); }
    const std::vector<uint8_t>& data() { return g_card->contents(); }
    std::vector<uint8_t> address(uint32_t a) {
        return {uint8_t(a >> 17 & 0x7F), uint8_t(a >> 9), uint8_t(a >> 7 & 3), uint8_t(a & 0x7F)};
    }
    std::vector<uint8_t> with(uint8_t command, uint32_t a, std::vector<uint8_t> rest = {}) {
        std::vector<uint8_t> out{command};
        for (uint8_t b : address(a)) out.push_back(b);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    void wait_ready() {
        for (int i = 0; i < 1000 && g_card->status() & CARD_BUSY; ++i) {
            pf_sleep_ns(100000);
            g_card->poll();
        }
    }
    std::string dir, path;
};

TEST_F(Card, NewImageIsFormattedWithEveryChecksumAnd251FreeBlocks) {
    std::vector<uint8_t> d = file_bytes(path);
    ASSERT_EQ(d.size(), 0x200000u);
    EXPECT_EQ(d, data());
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_EQ(be16(d, 0x22), 16) << "16 Mbit";
    EXPECT_EQ(d[0x25], 0) << "not Japanese";
    for (uint32_t i = 0x14; i < 0x22; ++i) EXPECT_EQ(d[i], 0) << i;
    expect_checksums(d, 0, 0x1FC, 0x1FC, "header");
    for (uint32_t dir_at : {0x2000u, 0x4000u}) {
        EXPECT_EQ(be16(d, dir_at + 0x1FFA), 0);
        EXPECT_EQ(d[dir_at], 0xFF) << "no files";
        expect_checksums(d, dir_at, dir_at + 0x1FFC, dir_at + 0x1FFC, "directory");
    }
    for (uint32_t bat : {0x6000u, 0x8000u}) {
        EXPECT_EQ(be16(d, bat + 6), 251);
        EXPECT_EQ(be16(d, bat + 8), 4);
        expect_checksums(d, bat + 4, bat + 0x2000, bat, "allocation table");
    }
    EXPECT_EQ(d[0xA000], 0xFF);
    EXPECT_EQ(d[0x1FFFFF], 0xFF);
    // The format time is now, in time-base ticks since 2000.
    uint64_t when = 0;
    for (int i = 0; i < 8; ++i) when = when << 8 | d[0x0C + i];
    int64_t seconds = int64_t(when / 40500000) + 946684800;
    EXPECT_LE(std::abs(seconds - pf_wall_seconds()), 5);
}

// A power cut must not cost a save the game completed: the page cache may
// keep a write for many minutes before the kernel writes it back.
TEST_F(Card, ANewImageIsOnTheDeviceBeforeItIsUsed) {
    const long unflushed = unflushed_pages(path);
    if (unflushed < 0) GTEST_SKIP() << "the kernel's page flags cannot be read here";
    EXPECT_EQ(unflushed, 0) << "pages of the new image only in the page cache";
}

TEST_F(Card, WritesReachTheDeviceSoonAfterTheyPause) {
    if (unflushed_pages(path) < 0) GTEST_SKIP() << "the kernel's page flags cannot be read here";
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> commands;  // each waited for
    } cases[] = {
        {"program a page", {with(0xF2, 0xA000, {1, 2, 3})}},
        {"erase a sector", {with(0xF1, 0xC000)}},
        {"program pages in two sectors", {with(0xF2, 0xE000, {4}), with(0xF2, 0x10000, {5})}},
    };
    for (const auto& c : cases) {
        for (const auto& command : c.commands) {
            card(command);
            wait_ready();
        }
        // Well past the flush's own bound, and far below the kernel's own writeback.
        long unflushed = 0;
        for (int i = 0; i < 2000 && (unflushed = unflushed_pages(path)) > 0; ++i) pf_sleep_ns(10000000);
        EXPECT_EQ(unflushed, 0) << c.what;
        EXPECT_EQ(file_bytes(path), data()) << c.what;
    }
}

TEST_F(Card, ASecondCardOnTheImageIsRefusedWhileTheFirstHasIt) {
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
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        g_card.reset();
    }
    EXPECT_NO_THROW(MemCard(path, false)) << "let go, the image opens again";
}

TEST_F(Card, AttachingPublishesTheFlashIdentifierAndTheInsertion) {
    std::array<uint8_t, 12> id = g_card->sram_flash_id();
    uint8_t sum = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(g_sram[0x14 + i], id[i]);
        sum = uint8_t(sum + id[i]);
    }
    EXPECT_EQ(g_sram[0x3A], uint8_t(~sum));
    uint32_t csr = exi_get(0, EXI_CSR);
    EXPECT_TRUE(csr & 0x800) << "insertion interrupt";
    EXPECT_TRUE(csr & 0x1000) << "device present";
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
    for (int i = 0; i < 8; ++i) c[0x0C + i] = uint8_t(time >> (56 - 8 * i));
    std::array<uint8_t, 12> expect{};
    uint64_t s = time;
    for (int i = 0; i < 12; ++i) {
        uint64_t next = s * 1103515245ull + 12345;
        expect[i] = uint8_t(c[i] - uint8_t(next >> 16));
        uint32_t low = uint32_t(next >> 16);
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
        EXPECT_EQ(std::string(e.what()), "cannot create the memory card " + dir + "/file/card.raw.new");
    }
}

// Read-only and unreadable images, opened by a process without the right to
// write them (root ignores file modes, so a child drops to "nobody"): the card
// is refused with its reason and the image is not touched.
TEST(CardImage, ReadOnlyAndUnreadableImagesAreRefusedAndLeftAlone) {
    std::string dir = test_dir("card_read_only");
    fs::permissions(dir, fs::perms::all);
    struct Case {
        const char* name;
        fs::perms mode;
    } cases[] = {{"read_only.raw", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
                 {"unreadable.raw", fs::perms::none}};
    const std::vector<uint8_t> image = card_format(CARD_MIN_SIZE, false);
    for (const auto& c : cases) {
        const std::string p = dir + "/" + c.name;
        write_file(p, std::string(image.begin(), image.end()));
        fs::permissions(p, c.mode);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
            // The read-only image must be reachable and readable, or the refusal proves nothing.
            if (c.mode != fs::perms::none && access(p.c_str(), R_OK) != 0) _exit(3);
            try {
                MemCard card(p, false);
                _exit(1);  // opened for writing without the right to
            } catch (const std::runtime_error& e) {
                _exit(std::string(e.what()) == "cannot open the memory card " + p ? 0 : 2);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop to an unprivileged user here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << ": 1 = accepted, 2 = another reason, 3 = not readable at all";
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(file_bytes(p), image) << c.name << " was changed";
        EXPECT_FALSE(fs::exists(p + ".new")) << c.name;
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
    for (int i = 0; i < 128; ++i) page[i] = uint8_t(i * 3 + 1);
    mem_write(kBuffer, page.data(), 128);
    exi_set(0, EXI_CSR, EXI_CS_CARD);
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
    EXPECT_GE(next, before + 5000000);
    EXPECT_LE(next, pf_now_ns() + 5000000);
    EXPECT_EQ(card({0x83, 0})[1], 0x80 | 0x40) << "busy right after the release";
    EXPECT_EQ(data()[0xA000], 0xFF);
    EXPECT_EQ(file_bytes(path), std::vector<uint8_t>(0x200000, 0xFF)) << "the erase reached the file";
    pf_sleep_until_ns(next);
    EXPECT_EQ(card({0x83, 0})[1], 0x41);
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
    exi_imm(0, 0x52000000, 4, EXI_WRITE);
    exi_imm(0, 0, 1, EXI_WRITE);
    exi_imm(0, 0, 4, EXI_WRITE);
    exi_set(0, EXI_MAR, kBuffer);
    exi_set(0, EXI_LENGTH, 128);
    int64_t start = pf_now_ns();
    exi_set(0, EXI_CR, 1 | 2 | EXI_READ << 2);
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
    pf_sleep_until_ns(written + 250000);
    EXPECT_FALSE(exi_get(0, EXI_CR) & 1);
    EXPECT_TRUE(exi_get(0, EXI_CSR) & 0x8);
    exi_set(0, EXI_CSR, 0x8);
}

}  // namespace
