// The DOL loader, on DOL files written by the test.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

// Scratch RAM owned by this file.
constexpr uint32_t k_area = 0x81300000;

// A DOL under construction: the 0x100-byte header, then section payloads.
struct Dol {
    std::string bytes = std::string(0x100, '\0');

    void set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
    }
    // Section 0-6 is text, 7-17 data.
    void section(int i, uint32_t offset, uint32_t address, uint32_t size) {
        set32(size_t(4 * i), offset);
        set32(size_t(0x48 + 4 * i), address);
        set32(size_t(0x90 + 4 * i), size);
    }
    // Appends a payload of n bytes (seed, seed + 1, ...) and makes it section i.
    std::string add(int i, uint32_t address, uint32_t n, uint8_t seed) {
        std::string payload;
        for (uint32_t k = 0; k < n; ++k) payload.push_back(char(seed + k));
        section(i, uint32_t(bytes.size()), address, n);
        bytes += payload;
        return payload;
    }
    void bss(uint32_t address, uint32_t size) {
        set32(0xD8, address);
        set32(0xDC, size);
    }
    void entry(uint32_t address) { set32(0xE0, address); }

    std::string write(const std::string& name) const {
        std::string path = test_dir("dol_" + name) + "/main.dol";
        write_file(path, bytes);
        return path;
    }
};

class DolLoad : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        fill(k_area, 0x2000, 0xAA);
    }
    static void fill(uint32_t address, uint32_t n, uint8_t v) {
        for (uint32_t i = 0; i < n; ++i) g_mem[address + i] = v;
    }
    static std::string guest(uint32_t address, uint32_t n) {
        return std::string(reinterpret_cast<const char*>(g_mem + address), n);
    }
};

TEST_F(DolLoad, FileThatCannotBeReadOrIsShorterThanItsHeaderGivesNoEntry) {
    EXPECT_EQ(mem_load_dol((test_dir("dol_missing") + "/none.dol").c_str()), 0u);
    EXPECT_EQ(mem_load_dol(test_dir("dol_folder").c_str()), 0u);

    Dol dol;
    dol.entry(0x80003100);
    dol.add(0, k_area, 0x10, 1);
    std::string path = dol.write("short");
    write_file(path, dol.bytes.substr(0, 0xFF));
    EXPECT_EQ(mem_load_dol(path.c_str()), 0u);

    Dol header_only;
    header_only.entry(0x80003100);
    EXPECT_EQ(mem_load_dol(header_only.write("header_only").c_str()), 0x80003100u);
}

TEST_F(DolLoad, CopiesEverySectionAndReturnsTheEntry) {
    Dol dol;
    std::string text0 = dol.add(0, k_area, 0x40, 0x10);
    std::string text6 = dol.add(6, k_area + 0x100, 0x21, 0x20);
    std::string data0 = dol.add(7, k_area + 0x200, 0x8, 0x30);
    std::string data10 = dol.add(17, 0x90000100 + 0x1000, 0x10, 0x40);  // MEM2
    dol.section(3, 0x12345678, k_area + 0x300, 0);  // size 0: nothing, whatever the offset
    dol.entry(0x81300000);
    EXPECT_EQ(mem_load_dol(dol.write("sections").c_str()), 0x81300000u);
    EXPECT_EQ(guest(k_area, 0x40), text0);
    EXPECT_EQ(guest(k_area + 0x100, 0x21), text6);
    EXPECT_EQ(guest(k_area + 0x121, 1), "\xAA");
    EXPECT_EQ(guest(k_area + 0x200, 0x8), data0);
    EXPECT_EQ(guest(0x90001100, 0x10), data10);
    EXPECT_EQ(guest(k_area + 0x300, 4), "\xAA\xAA\xAA\xAA");
}

TEST_F(DolLoad, SectionsNotWhollyInsideTheFileAreSkipped) {
    Dol dol;
    std::string inside = dol.add(0, k_area, 0x20, 1);
    // The file is 0x120 bytes long.
    struct Case {
        uint32_t offset, size;
        bool loaded;
    } cases[] = {
        {0x100, 0x20, true},          // ends exactly at the end of the file
        {0x101, 0x20, false},         // one byte past it
        {0x200, 0x10, false},         // starts past it
        {0xFFFFFFF0, 0x20, false},    // offset + size wraps to 0x10 in 32 bits
        {0x100, 0xFFFFFFF0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        dol.section(int(i + 1), cases[i].offset, k_area + 0x100 * uint32_t(i + 1), cases[i].size);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mem_load_dol(dol.write("past_end").c_str()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "file-range failures are silent";
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t at = k_area + 0x100 * uint32_t(i + 1);
        EXPECT_EQ(guest(at, 0x20), cases[i].loaded ? inside : std::string(0x20, '\xAA')) << "case " << i;
    }
}

TEST_F(DolLoad, SectionsOutsideGuestMemoryAreNotWritten) {
    uint32_t saved_end = mem_r32(0x817FFFF0);
    Dol dol;
    dol.add(0, 0x817FFFF0, 0x20, 1);    // runs off the end of main memory
    dol.add(1, 0x00001000, 0x20, 2);    // physical addresses are not mapped
    dol.add(2, 0xFFFFFFF0, 0x20, 3);    // address + size wraps
    dol.add(3, 0xC1300000, 0x20, 4);    // the uncached mirror is no RAM of its own
    dol.add(4, 0xE0003FF0, 0x20, 5);    // runs off the locked cache
    std::string good = dol.add(7, k_area, 0x20, 6);
    dol.entry(0x80003100);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mem_load_dol(dol.write("outside").c_str()), 0x80003100u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mem_r32(0x817FFFF0), saved_end);
    EXPECT_EQ(guest(k_area, 0x20), good);
    EXPECT_NE(err.find("tovrik: DOL section 0 (817FFFF0+20)"), std::string::npos) << err;
    EXPECT_NE(err.find("tovrik: DOL section 4 (E0003FF0+20)"), std::string::npos) << err;
}

TEST_F(DolLoad, BssIsZeroedExceptWhereSectionsLie) {
    Dol dol;
    std::string before_bss = dol.add(0, k_area + 0x0F0, 0x20, 0x10);   // overlaps the BSS start
    std::string data = dol.add(7, k_area + 0x300, 0x100, 0x20);
    std::string adjoining = dol.add(8, k_area + 0x400, 0x10, 0x30);   // starts where data ends
    dol.section(9, 0x7FFFFF00, k_area + 0x600, 0x40);  // not in the file: not copied, but kept
    dol.section(10, 0x100, k_area + 0x700, 0);         // size 0: covers nothing
    dol.bss(k_area + 0x100, 0x800);
    dol.entry(0x81300100);
    EXPECT_EQ(mem_load_dol(dol.write("bss").c_str()), 0x81300100u);

    EXPECT_EQ(guest(k_area + 0x0F0, 0x20), before_bss);
    EXPECT_EQ(guest(k_area + 0x110, 0x1F0), std::string(0x1F0, '\0'));
    EXPECT_EQ(guest(k_area + 0x300, 0x100), data);
    EXPECT_EQ(guest(k_area + 0x400, 0x10), adjoining);
    EXPECT_EQ(guest(k_area + 0x410, 0x1F0), std::string(0x1F0, '\0'));
    EXPECT_EQ(guest(k_area + 0x600, 0x40), std::string(0x40, '\xAA'));
    EXPECT_EQ(guest(k_area + 0x640, 0x2C0), std::string(0x2C0, '\0'));
    // Outside the BSS nothing changes.
    EXPECT_EQ(guest(k_area + 0x0EF, 1), "\xAA");
    EXPECT_EQ(guest(k_area + 0x900, 0x10), std::string(0x10, '\xAA'));
}

TEST_F(DolLoad, BssOutsideGuestMemoryZeroesOnlyTheMappedPart) {
    uint32_t saved = mem_r32(0x817FFFFC);
    mem_w32(0x817FFFFC, 0xFFFFFFFF);
    struct Case {
        uint32_t address, size;
    } cases[] = {
        {0x817FFFFC, 0x100},   // straddles the end of main memory
        {0xFFFFFF00, 0x200},   // wraps past the top of the address space
        {0x00000000, 0x100},   // physical: nothing mapped
    };
    for (const Case& c : cases) {
        Dol dol;
        dol.bss(c.address, c.size);
        dol.entry(0x80003100);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mem_load_dol(dol.write("bss_outside").c_str()), 0x80003100u);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(mem_r32(0x817FFFFC), 0u);
    mem_w32(0x817FFFFC, saved);
}

}  // namespace
