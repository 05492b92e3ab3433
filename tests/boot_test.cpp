// The boot of an extracted disc: executable, table and header information in
// guest memory, and the low-memory words a GameCube or Wii game reads at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "disc/disc.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/disc_fixture.h"

using testing::HasSubstr;

namespace {

// This address lies inside the low 0x8000 bytes that SetUp clears, so finding the code there
// proves that the current boot loaded it. The same address serves as the entry point, which a
// successful boot_disc returns.
constexpr uint32_t k_code_at = 0x80004000;
const std::string k_code = "\x48\x00\x00\x00 the entry point";

// What make writes for one disc. An optional left unset means the file is not written at all,
// which differs from an empty string: that one produces an empty file.
struct BootDisc {
    DiscHeader header;
    std::string fst = fst_table({});
    std::optional<std::string> bi2, region, tmd;
};

// bi2.bin of `size` bytes whose region word (at 0x18) is `word`.
std::string bi2_region(uint32_t word, size_t size = 0x2000) {
    std::string b(size, '\0');
    // The word occupies 0x18 to 0x1B, so a smaller file has no room for it and `word` is dropped:
    // a size of 27 gives 27 zero bytes.
    if (size >= 0x1C) put32(b, 0x18, word);
    return b;
}

// Here the region word sits at offset 0, unlike bi2.bin, and zeros follow it.
std::string region_bin(uint32_t word) { return be32_bytes(word) + std::string(0x1C, '\0'); }

class BootTest : public testing::Test {
protected:
    // Tests that loop over cases call this again before each one, so that words left by the
    // previous boot cannot satisfy the next check. The two cleared ranges are low memory with the
    // code, and the top 256 KiB of MEM1, where the small tables and the header information land.
    // The bus clock starts at the Wii's 243, so a GameCube boot has to change it.
    void SetUp() override {
        test_guest_memory();
        g_bus_mhz = 243;
        std::memset(g_mem + 0x80000000, 0, 0x8000);
        std::memset(g_mem + 0x817C0000, 0, 0x40000);
    }
    // Booting changes these globals, and they would otherwise carry over into the next test in the
    // same process.
    void TearDown() override {
        g_bus_mhz = 243;
        g_gamecube = false;
    }

    std::string make(const BootDisc& d) {
        // Named after the test too: the tests may run side by side in separate processes.
        const char* test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The serial gives each disc of a looping test its own folder, such as boot_WiiLowMemory_0
        // and then boot_WiiLowMemory_1, so an optional file from one case cannot be picked up by
        // the next.
        std::string dir = test_dir(std::string("boot_") + test + "_" + std::to_string(serial_++));
        write_disc(dir, boot_header(d.header), d.fst,
                   {{"sys/main.dol", small_dol(k_code_at, k_code, k_code_at)}});
        if (d.bi2) write_file(dir + "/sys/bi2.bin", *d.bi2);
        if (d.region) write_file(dir + "/disc/region.bin", *d.region);
        if (d.tmd) write_file(dir + "/tmd.bin", *d.tmd);
        return dir;
    }

private:
    int serial_ = 0;
};

struct Word {
    uint32_t address, value;
};

// Uses EXPECT rather than ASSERT, so one run reports every wrong word with its address.
void expect_words(const std::vector<Word>& words) {
    for (const Word& w : words)
        EXPECT_EQ(mem_r32(w.address), w.value) << std::hex << "at " << w.address;
}

TEST_F(BootTest, GameCubeLowMemory) {
    BootDisc d;
    d.header.id = "GFKE01";
    d.header.fst_max = 0x1000;
    // The table must end at or below 0x817FE000 and start on a 32-byte boundary: 0x817FE000 -
    // 0x1234 = 0x817FCDCC, which rounds down to the 0x817FCDC0 expected below.
    d.fst = fst_table({{false, "a.bin", 0x8000, 4}}, {.pad_to = 0x1234});
    std::string bi2 = bi2_region(1, 9000);
    // The pattern starts after the region word at 0x18, which must keep its value 1 for the video
    // mode, and makes the copied bytes distinguishable from cleared memory.
    for (size_t i = 0x20; i < bi2.size(); ++i) bi2[i] = char(i * 7);
    d.bi2 = bi2;
    std::string dir = make(d);

    EXPECT_EQ(boot_disc(dir, false), k_code_at);
    EXPECT_TRUE(g_gamecube);
    // The two clock words checked below follow from this value: 162 million, and three times that,
    // 486 million. A Wii boot gives 243 and 729 million in the same places.
    EXPECT_EQ(g_bus_mhz, 162u);
    EXPECT_EQ(guest_bytes(k_code_at, k_code.size()), k_code);
    EXPECT_EQ(guest_bytes(0x80000000, 32), boot_header(d.header).substr(0, 32));
    EXPECT_EQ(guest_bytes(0x817FCDC0, 0x1234), d.fst);
    EXPECT_EQ(guest_bytes(0x817FE000, 8192), bi2.substr(0, 8192));  // of 9000
    expect_words({
        {0x80000020, 0x0D15EA5E}, {0x80000024, 1},          {0x80000028, 0x01800000},
        {0x8000002C, 3},          {0x80000030, 0},          {0x80000034, 0x817FCDC0},
        {0x80000038, 0x817FCDC0}, {0x8000003C, 0x1000},     {0x800000CC, 0},
        {0x800000D0, 0x01000000}, {0x800000F0, 0x01800000}, {0x800000F4, 0x817FE000},
        {0x800000F8, 162000000},  {0x800000FC, 486000000},
        // The Wii's words stay untouched.
        {0x80003100, 0},          {0x80003140, 0},          {0x80003180, 0},
    });
}

TEST_F(BootTest, WiiLowMemory) {
    // The two bytes at 0x18A and 0x18B become the upper half of the expected word, so 0x00 and
    // 0x3A give 0x003A161D. A file must be at least 0x18C bytes long to hold both; otherwise the
    // default 0x0038 applies. The short case is filled with 0x3A so that a partial read would
    // show.
    auto tmd = [](size_t size, uint8_t hi, uint8_t lo) {
        std::string t(size, '\0');
        if (size > 0x18B) t[0x18A] = char(hi), t[0x18B] = char(lo);
        return t;
    };
    struct Case {
        const char* what;
        std::optional<std::string> tmd;
        uint32_t ios;
    } cases[] = {
        {"no tmd.bin", std::nullopt, 0x0038161D},
        {"tmd.bin one byte short", std::string(0x18B, '\x3A'), 0x0038161D},
        {"IOS 58", tmd(0x18C, 0x00, 0x3A), 0x003A161D},
        {"both bytes used", tmd(0x200, 0x12, 0x34), 0x1234161D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        BootDisc d;
        d.header.gamecube = false;
        d.header.id = "RFKE01";
        d.header.fst_max = 0x400;  // stored divided by 4
        d.tmd = c.tmd;
        std::string dir = make(d);

        EXPECT_EQ(boot_disc(dir, true), k_code_at);
        EXPECT_FALSE(g_gamecube);
        EXPECT_EQ(g_bus_mhz, 243u);
        EXPECT_EQ(guest_bytes(0x80003180, 4), "RFKE");
        EXPECT_EQ(mem_r8(0x8000319C), 0x80);
        const uint32_t fst_at = 0x817FDFE0;  // the 12-byte table, rounded up to 32
        expect_words({
            {0x8000002C, 0x23},       {0x80000034, fst_at},     {0x80000038, fst_at},
            {0x8000003C, 0x1000},     {0x800000CC, 0},          {0x800000D0, 0},
            {0x800000F8, 243000000},  {0x800000FC, 729000000},
            {0x80003100, 0x01800000}, {0x80003104, 0x01800000}, {0x80003108, 0x81800000},
            {0x8000310C, 0},          {0x80003110, fst_at},     {0x80003114, 0xDEADBEEF},
            {0x80003118, 0x04000000}, {0x8000311C, 0x04000000}, {0x80003120, 0x93600000},
            {0x80003124, 0x90000800}, {0x80003128, 0x935E0000}, {0x8000312C, 0xDEADBEEF},
            {0x80003130, 0x935E0000}, {0x80003134, 0x93600000}, {0x80003138, 0x00000011},
            {0x8000313C, 0xDEADBEEF}, {0x80003140, c.ios},      {0x80003144, 0x03192009},
            {0x80003148, 0x93600000}, {0x8000314C, 0x93620000}, {0x80003150, 0xDEADBEEF},
            {0x80003154, 0xDEADBEEF}, {0x80003158, 0x0000FF16}, {0x8000315C, 0x80000113},
            {0x80003160, 0},          {0x80003184, 0x80000000}, {0x80003188, c.ios},
        });
    }
}

// Sizes on either side of a 32-byte step: 12 and 0x20 bytes both take 0x20, while 0x21 takes 0x40
// and moves the start down to 0x817FDFC0.
TEST_F(BootTest, TableSitsBelowTheHeaderInformation) {
    struct Case {
        size_t size;
        uint32_t address;
    } cases[] = {
        {12, 0x817FDFE0}, {0x20, 0x817FDFE0}, {0x21, 0x817FDFC0}, {0x1234, 0x817FCDC0}, {0x1240, 0x817FCDC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SetUp();
        BootDisc d;
        d.fst = fst_table({}, {.pad_to = c.size});
        // The first 12 bytes, the root entry, stay valid; the rest becomes nonzero, so a misplaced
        // or truncated copy differs from the cleared memory.
        for (size_t i = 12; i < d.fst.size(); ++i) d.fst[i] = char(0x40 + i % 26);
        boot_disc(make(d), false);
        EXPECT_EQ(mem_r32(0x80000034), c.address);
        EXPECT_EQ(mem_r32(0x80000038), c.address);
        EXPECT_EQ(guest_bytes(c.address, c.size), d.fst);
    }
}

// On a GameCube disc a complete bi2.bin word decides, then region.bin, then the fourth letter of
// the id. A Wii disc skips bi2.bin. Region 2 gives mode 1, and regions 0 and 1 give mode 0.
TEST_F(BootTest, VideoModeFollowsTheRegion) {
    // The explicit length keeps the trailing NUL as the fourth character of the id.
    const std::string no_letter("RFK\0", 4);
    struct Case {
        const char* what;
        bool gamecube;
        std::string id;
        std::optional<std::string> bi2, region;
        // Passed to boot_disc; it turns mode 1 into 5, on Wii discs only.
        bool eurgb60;
        uint32_t mode;
    } cases[] = {
        {"GameCube, bi2 says PAL over an E", true, "GFKE", bi2_region(2), {}, false, 1},
        {"GameCube, bi2 says NTSC over a P", true, "GFKP", bi2_region(0), {}, false, 0},
        {"GameCube, no bi2, letter E", true, "GFKE", {}, {}, false, 0},
        {"GameCube, no bi2, letter P", true, "GFKP", {}, {}, false, 1},
        {"GameCube ignores the 60 Hz flag", true, "GFKP", bi2_region(2), {}, true, 1},
        {"GameCube, bi2 too short: region.bin", true, "GFKE", bi2_region(2, 27), region_bin(2), false, 1},
        {"GameCube, bi2 too short: letter", true, "GFKP", bi2_region(0, 27), {}, false, 1},
        {"Wii, letter P", false, "RFKP", {}, {}, false, 1},
        {"Wii, letter P at 60 Hz", false, "RFKP", {}, {}, true, 5},
        {"Wii, region.bin PAL over an E, 60 Hz", false, "RFKE", {}, region_bin(2), true, 5},
        {"Wii, region.bin NTSC over a P", false, "RFKP", {}, region_bin(1), false, 0},
        {"Wii ignores bi2's region word", false, "RFKE", bi2_region(2), {}, false, 0},
        {"Wii, region.bin without a whole word", false, "RFKP", {}, std::string(3, '\0'), false, 1},
        {"letter J", false, "RFKJ", {}, {}, false, 0},
        {"letter K", false, "RFKK", {}, {}, false, 0},
        {"letter W", false, "RFKW", {}, {}, false, 0},
        {"no letter", false, no_letter, {}, {}, false, 0},
        {"letter D", false, "RFKD", {}, {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Mode 0 is a valid result and also what SetUp leaves behind, so the word is preset to a
        // value that no case expects.
        mem_w32(0x800000CC, 0xFFFFFFFF);
        BootDisc d;
        d.header.gamecube = c.gamecube;
        d.header.id = c.id;
        d.bi2 = c.bi2;
        d.region = c.region;
        boot_disc(make(d), c.eurgb60);
        EXPECT_EQ(mem_r32(0x800000CC), c.mode);
    }
}

TEST_F(BootTest, WithoutBi2TheHeaderAreaIsLeftAlone) {
    for (const std::optional<std::string>& bi2 : {std::optional<std::string>{}, std::optional<std::string>("")}) {
        SCOPED_TRACE(bi2 ? "empty bi2.bin" : "no bi2.bin");
        SetUp();
        // A nonzero fill tells an untouched area from one that was overwritten with zeros. The
        // pointer at 0x800000F4 is still expected to be set.
        std::memset(g_mem + 0x817FE000, 0xAB, 0x2000);
        BootDisc d;
        d.bi2 = bi2;
        boot_disc(make(d), false);
        EXPECT_EQ(guest_bytes(0x817FE000, 0x2000), std::string(0x2000, '\xAB'));
        EXPECT_EQ(mem_r32(0x800000F4), 0x817FE000u);
    }
}

// A table larger than all of MEM1 below the header information would land
// outside guest memory: it is left out, and the boot goes on.
TEST_F(BootTest, TableTooLargeForMemoryIsNotCopied) {
    BootDisc d;
    // One byte more than the 0x17FE000 bytes between 0x80000000 and 0x817FE000.
    d.fst = fst_table({}, {.pad_to = 0x17FE001});
    std::string dir = make(d);
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_disc(dir, false), k_code_at);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("disc: " + dir + "/sys/fst.bin: 25157633 bytes do not fit below 817FE000"));
    EXPECT_EQ(guest_bytes(0x80000000, 32), boot_header(d.header).substr(0, 32));
    // The pointer word still receives the computed address, 0x817FE000 - 0x17FE001 = 0x7FFFFFFF
    // rounded down to 32, although nothing was copied there.
    EXPECT_EQ(mem_r32(0x80000034), 0x7FFFFFE0u);
}

using BootDeathTest = BootTest;

// EXPECT_EXIT runs each boot in a child process, so the exit does not end the test run. The files
// are written directly because make always supplies a header, a table and an executable.
TEST_F(BootDeathTest, UnbootableDiscsAreFatal) {
    const std::string dol = small_dol(k_code_at, k_code, k_code_at);
    struct Case {
        const char* what;
        // An unset value leaves that file out of the folder. The short ones are a single byte
        // under the minimum: 11 of a 12-byte table entry, and 0xFF of the 0x100-byte DOL header.
        std::optional<std::string> boot, fst, dol;
        const char* message;  // after the folder
    } cases[] = {
        {"no boot.bin", std::nullopt, fst_table({}), dol, ": no sys/boot.bin and sys/fst.bin"},
        {"short fst.bin", boot_header({}), std::string(11, '\0'), dol, ": no sys/boot.bin and sys/fst.bin"},
        {"no main.dol", boot_header({}), fst_table({}), std::nullopt, "/sys/main.dol: cannot load"},
        {"main.dol shorter than its header", boot_header({}), fst_table({}), dol.substr(0, 0xFF),
         "/sys/main.dol: cannot load"},
        {"entry 0", boot_header({}), fst_table({}), small_dol(k_code_at, k_code, 0),
         "/sys/main.dol: cannot load"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = test_dir("boot_fatal_" + std::to_string(n++));
        if (c.boot) write_file(dir + "/sys/boot.bin", *c.boot);
        if (c.fst) write_file(dir + "/sys/fst.bin", *c.fst);
        if (c.dol) write_file(dir + "/sys/main.dol", *c.dol);
        EXPECT_EXIT(boot_disc(dir, false), testing::ExitedWithCode(1),
                    HasSubstr("tovrik: " + dir + c.message + "\n"));
    }
}

}  // namespace
