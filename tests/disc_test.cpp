// The extracted disc as one byte-addressable disc: layout, reads, offset
// shifts, nesting, and tables whose names or indices would lead astray.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "disc/disc.h"
#include "platform/platform.h"
#include "tests/disc_fixture.h"

using testing::HasSubstr;

namespace {

std::string zeros(size_t n) { return std::string(n, '\0'); }

// boot.bin and fst.bin; the other files of sys/ only when they exist.
constexpr size_t k_fixed_regions = 2;

// Every row differs from a disc that opens by one thing. The header must reach 0x440 bytes, so
// 0x43F fails, and an empty table is one 12-byte root entry, so its first 11 bytes fail.
TEST(DiscOpen, NeedsAWholeHeaderAndTable) {
    const std::string fst = fst_table({});
    struct Case {
        const char* what;
        // std::nullopt means the file is not written at all, which is a different case from a file
        // that is present but too short.
        std::optional<std::string> boot, fst;
        bool opens;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, false},
        {"no boot.bin", std::nullopt, fst, false},
        {"no fst.bin", std::string(0x440, 'b'), std::nullopt, false},
        {"boot.bin one byte short", std::string(0x43F, 'b'), fst, false},
        {"fst.bin one byte short", std::string(0x440, 'b'), fst.substr(0, 11), false},
        {"both just long enough", std::string(0x440, 'b'), fst, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one folder name, so they rely on test_dir handing back an empty folder:
        // "no fst.bin" follows a case that wrote an fst.bin there, and a leftover would make the
        // disc open.
        std::string dir = test_dir("disc_open");
        if (c.boot) write_file(dir + "/sys/boot.bin", *c.boot);
        if (c.fst) write_file(dir + "/sys/fst.bin", *c.fst);
        EXPECT_EQ(disc_open(dir), c.opens);
    }
}

TEST(DiscRead, ServesTheLayoutWithZerosInTheGaps) {
    std::string dir = test_dir("disc_layout");
    const std::string boot = boot_header({});
    // a.bin ends at 0x8010, exactly where b.bin starts, so one read can cross from file to file
    // with no gap. The other entries each stand apart, with unclaimed space around them.
    const std::string fst = fst_table({
        {false, "a.bin", 0x8000, 0x10},
        {false, "b.bin", 0x8010, 0x10},
        {false, "short.bin", 0x8100, 0x20},   // the host file holds only 8 of them
        {false, "missing.bin", 0x8200, 0x10},
        {false, "empty.bin", 0x8300, 0},
    });
    // missing.bin is left out on purpose. Its entry still counts as one of the four file regions
    // expected below, and reading it gives zeros.
    write_disc(dir, boot, fst,
               {{"sys/bi2.bin", std::string(0x2000, 'i')},
                {"sys/main.dol", std::string(0x100, 'd')},
                {"files/a.bin", "ABCDEFGHIJKLMNOP"},
                {"files/b.bin", "abcdefghijklmnop"},
                {"files/short.bin", "SSSSSSSS"},
                {"files/empty.bin", ""}});
    ASSERT_TRUE(disc_open(dir));
    EXPECT_TRUE(disc_is_gamecube());
    // bi2 and main.dol join the fixed regions; the zero-length entry adds none.
    EXPECT_EQ(disc_regions(), k_fixed_regions + 2 + 4);

    // Expected bytes follow from the layout. A read of 8 at 0x43C takes the last 4 header bytes,
    // then 4 of bi2, which starts at 0x440. main.dol is 0x100 bytes long and ends at 0x3100, so 8
    // bytes from 0x30FC are four 'd' and four zeros. The wrapping range starts 0x10 below 2^64,
    // and its second half must not come back as the header at offset 0.
    struct Case {
        const char* what;
        uint64_t offset;
        size_t length;
        std::string expected;
    } cases[] = {
        {"header", 0, 8, boot.substr(0, 8)},
        {"header into bi2", 0x43C, 8, boot.substr(0x43C, 4) + "iiii"},
        {"table", 0x2800, fst.size(), fst},
        {"executable", 0x30FC, 8, "dddd" + zeros(4)},
        {"gap, then a file", 0x7FF8, 0x10, zeros(8) + "ABCDEFGH"},
        {"end of one file, start of the next", 0x8008, 0x10, "IJKLMNOPabcdefgh"},
        {"a file shorter than its entry", 0x8100, 0x20, "SSSSSSSS" + zeros(0x18)},
        {"a file that is not there", 0x81F8, 0x20, zeros(0x20)},
        {"past everything", 0x10000000, 0x10, zeros(0x10)},
        {"a range that wraps the offset space", ~uint64_t(0) - 0xF, 0x20, zeros(0x20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_disc(c.offset, c.length), c.expected);
    }
}

// Both cases write the same stored numbers, 0x1000 for the file and 0x800 for the table. With a
// shift of 2 they land at 0x4000 and 0x2000; with a shift of 0 they stay where they are.
TEST(DiscRead, WiiOffsetsAreStoredDividedByFour) {
    struct Case {
        bool gamecube;
        int shift;
        uint64_t file_at, fst_at;
    } cases[] = {
        {true, 0, 0x1000, 0x800},
        {false, 2, 0x4000, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamecube ? "GameCube" : "Wii");
        // A folder of each case's own: the disc keeps the files it read open.
        std::string dir = test_dir(c.gamecube ? "disc_shift_gamecube" : "disc_shift_wii");
        DiscHeader h;
        h.gamecube = c.gamecube;
        h.fst_offset = 0x800;
        const std::string fst = fst_table({{false, "f.bin", 0x1000, 4}});
        write_disc(dir, boot_header(h), fst, {{"files/f.bin", "FFFF"}});
        // Opening replaces the disc that the global functions serve, so g_shift and the reads
        // below belong to this case and not to the one before it.
        ASSERT_TRUE(disc_open(dir));
        EXPECT_EQ(disc_is_gamecube(), c.gamecube);
        EXPECT_EQ(g_shift, c.shift);
        EXPECT_EQ(read_disc(c.file_at, 4), "FFFF");
        EXPECT_EQ(read_disc(c.fst_at, fst.size()), fst);
        // At the unshifted offset a Wii disc has only a gap, so finding the file's bytes here
        // would mean that the stored value was used without multiplying it by four.
        if (!c.gamecube) {
            EXPECT_EQ(read_disc(0x1000, 4), zeros(4));
        }
    }
}

TEST(DiscRead, DirectoriesNestAndCloseAtTheirEnd) {
    std::string dir = test_dir("disc_nested");
    // For a directory the two numbers are its parent's index and the index just past its last
    // entry. The root is entry 0, so "a" is entry 1 and holds entries 2 to 5, while "b" is entry
    // 2, ends at 4 and holds only entry 3. "e" is entry 5 and ends at 6, so it holds nothing and
    // top.bin, entry 6, belongs to the root.
    const std::string fst = fst_table({
        {true, "a", 0, 6},
        {true, "b", 1, 4},
        {false, "c.bin", 0x1000, 4},    // a/b/c.bin
        {false, "after.bin", 0x1010, 4},  // b closed: a/after.bin
        {true, "e", 1, 6},                // empty
        {false, "top.bin", 0x1020, 4},    // a closed: top.bin
    });
    write_disc(dir, boot_header({}), fst,
               {{"files/a/b/c.bin", "CCCC"}, {"files/a/after.bin", "AAAA"}, {"files/top.bin", "TTTT"}});
    ASSERT_TRUE(disc_open(dir));
    EXPECT_EQ(read_disc(0x1000, 4), "CCCC");
    EXPECT_EQ(read_disc(0x1010, 4), "AAAA");
    EXPECT_EQ(read_disc(0x1020, 4), "TTTT");
}

// A name from the disc must never lead a host path out of files/: such an
// entry gets no region, a directory so named loses its whole subtree, and
// each is logged once however often the disc is opened.
TEST(DiscFst, UnsafeNamesGetNoRegion) {
    // Sixteen bytes, the same as the size given to the bad file entries, so a leaked file would
    // fill the whole read at 0x1000.
    const std::string secret = "SECRET-BYTES-123";
    struct Case {
        const char* what;
        std::vector<FstEntry> entries;
    } cases[] = {
        {"empty file name", {{false, "", 0x1000, 16}}},
        {"file named .", {{false, ".", 0x1000, 16}}},
        {"file named ..", {{false, "..", 0x1000, 16}}},
        {"slash", {{false, "a/b", 0x1000, 16}}},
        {"backslash", {{false, "a\\b", 0x1000, 16}}},
        {"climbing slash", {{false, "../secret.bin", 0x1000, 16}}},
        {"directory named ..", {{true, "..", 1, 3}, {false, "secret.bin", 0x1000, 16}}},
        {"directory named .", {{true, ".", 1, 3}, {false, "secret.bin", 0x1000, 16}}},
        {"empty directory name", {{true, "", 1, 3}, {false, "secret.bin", 0x1000, 16}}},
        {"directory name with a slash", {{true, "x/..", 1, 3}, {false, "secret.bin", 0x1000, 16}}},
        {"nested under a bad directory",
         {{true, "..", 1, 4}, {true, "sub", 2, 4}, {false, "secret.bin", 0x1000, 16}}},
    };
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = test_dir("disc_unsafe_" + std::to_string(n++));
        // The good entry goes last, at the index where each bad directory ends: entry 3, or entry
        // 4 in the nested case. It is served only if skipping a subtree stops exactly there.
        c.entries.push_back({false, "ok.bin", 0x2000, 4});
        // The bytes sit everywhere the names could resolve to, inside files/ and one level above it.
        write_disc(dir, boot_header({}), fst_table(c.entries),
                   {{"secret.bin", secret},
                    {"files/secret.bin", secret},
                    {"files/a/b", secret},
                    {"files/a\\b", secret},
                    {"files/x/keep", ""},
                    {"files/sub/secret.bin", secret},
                    {"files/ok.bin", "OKOK"}});

        // One capture spans both opens, so the single line counted below also proves that the
        // second open stays silent.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(disc_open(dir));
        ASSERT_TRUE(disc_open(dir));
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(disc_regions(), k_fixed_regions + 1);
        EXPECT_EQ(read_disc(0x1000, 16), zeros(16));
        // This range takes in the header, the table and both file offsets. The table does hold the
        // name secret.bin, but in lower case, so it cannot match the upper-case search.
        EXPECT_EQ(read_disc(0, 0x3000).find("SECRET"), std::string::npos);
        EXPECT_EQ(read_disc(0x2000, 4), "OKOK");
        EXPECT_THAT(log, HasSubstr("disc: " + dir + "/sys/fst.bin: "));
        // One newline also means that entries under a bad directory get no messages of their own.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// Indices, counts and name offsets from a damaged table are never followed
// outside it, and the walk always ends; what is still sound is served.
TEST(DiscFst, CorruptTablesAreWalkedOnlyInside) {
    struct Case {
        const char* what;
        // The fifth value in an entry, where given, replaces its name offset; 0xFFFFFF points far
        // beyond these small tables.
        std::vector<FstEntry> entries;
        FstOptions options;
        // Disc offsets paired with the bytes expected there; the length of the string is also the
        // length of the read.
        std::vector<std::pair<uint64_t, std::string>> reads;
        const char* log;
    } cases[] = {
        {"name offset past the end",
         {{false, "lost.bin", 0x1000, 4, 0xFFFFFF}, {false, "ok.bin", 0x2000, 4}},
         {},
         {{0x1000, zeros(4)}, {0x2000, "OKOK"}},
         "entry 1 has no name inside the table"},
        {"last name without its terminator",
         {{false, "ok.bin", 0x2000, 4}, {false, "lost.bin", 0x1000, 4}},
         {.terminate_last_name = false},
         {{0x1000, zeros(4)}, {0x2000, "OKOK"}},
         "entry 2 has no name inside the table"},
        {"entry count past the table",
         {{false, "ok.bin", 0x2000, 4}},
         {.count = 100000},
         {{0x2000, zeros(4)}},
         "100000 entries do not fit"},
        {"entry count near 2^32",
         {{false, "ok.bin", 0x2000, 4}},
         {.count = 0xFFFFFFFF},
         {{0x2000, zeros(4)}},
         "4294967295 entries do not fit"},
        {"directory end past the entry count",
         {{true, "d", 1, 1000}, {false, "in.bin", 0x2000, 4}},
         {},
         {{0x2000, "ININ"}},
         "directory 1 ends at entry 1000, past the last entry 2"},
        {"directory end below its own index",
         {{false, "ok.bin", 0x2000, 4}, {true, "d", 1, 0}, {false, "top.bin", 0x3000, 4}},
         {},
         {{0x2000, "OKOK"}, {0x3000, "TTTT"}},
         "directory 2 ends at entry 0"},
        {"directory ending at itself",
         {{true, "d", 1, 1}, {false, "top.bin", 0x3000, 4}},
         {},
         {{0x3000, "TTTT"}},
         "directory 1 ends at entry 1"},
        {"bad directory that ends at itself",
         {{true, "..", 1, 1}, {false, "top.bin", 0x3000, 4}},
         {},
         {{0x3000, "TTTT"}},
         "directory 1 ends at entry 1"},
        {"bad directory ending past the count",
         {{true, "..", 1, 0xFFFFFFFF}, {false, "secret.bin", 0x1000, 4}},
         {},
         {{0x1000, zeros(4)}},
         "its 1 entries are skipped"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = test_dir("disc_corrupt_" + std::to_string(n++));
        // Every host file exists in every case, lost.bin included, so zeros at an offset mean that
        // the table entry was refused, not that its file was absent.
        write_disc(dir, boot_header({}), fst_table(c.entries, c.options),
                   {{"files/ok.bin", "OKOK"},
                    {"files/d/in.bin", "ININ"},
                    {"files/top.bin", "TTTT"},
                    {"files/lost.bin", "LOST"},
                    {"secret.bin", "SSSS"}});
        testing::internal::CaptureStderr();
        // Damage inside the table does not make the open fail. Even with an impossible entry count
        // the disc opens, and merely has no files from the table.
        ASSERT_TRUE(disc_open(dir));
        const std::string log = testing::internal::GetCapturedStderr();
        for (const auto& [offset, bytes] : c.reads) EXPECT_EQ(read_disc(offset, bytes.size()), bytes);
        EXPECT_THAT(log, HasSubstr(c.log));
    }
}

// Only a few of a disc's files stay open: the least recently read one closes
// for the next, and opens again when it is read once more.
TEST(DiscRead, ManyMoreFilesThanStayOpenAllReadWhole) {
    // The same 200-file check also runs under a limit of 24 descriptors in the POSIX-only test;
    // here the process keeps its usual limit.
    const std::string dir = test_dir("disc_many");
    const auto files = write_many_files_disc(dir, 200);
    ASSERT_TRUE(disc_open(dir));
    EXPECT_EQ(many_files_read_wrong(files), 0);
}

TEST(DiscRead, AFileThatCannotBeOpenedIsLoggedOnce) {
    std::string dir = test_dir("disc_unopenable");
    write_disc(dir, boot_header({}), fst_table({{false, "gone.bin", 0x1000, 16}}));
    ASSERT_TRUE(disc_open(dir));
    // Capturing starts after the open, so the message has to come from the reads. The exact
    // comparison then allows one line for the two of them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_disc(0x1000, 16), zeros(16));
    EXPECT_EQ(read_disc(0x1000, 16), zeros(16));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "disc: cannot open " + dir + "/files/gone.bin\n");
}

// TOVRIK_DISCLOG is read once per process, so each setting runs in a process of its own.
TEST(DiscLogDeathTest, LogsOpensOrEveryPiece) {
    // The flag is global to the test program, so the old style is kept and put back at the end;
    // otherwise later death tests would run in this one's style.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "threadsafe" style starts the test program afresh for each death test instead of only
    // forking, so a setting already read by an earlier test is not inherited. The child runs this
    // test from its top, so the disc files are written again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = test_dir("disc_log");
    write_disc(dir, boot_header({}), fst_table({{false, "a.bin", 0x1000, 16}}),
               {{"files/a.bin", "ABCDEFGHIJKLMNOP"}});
    const std::string path = dir + "/files/a.bin";
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Runs only in the child and always ends it. Exit code 2 tells a disc that did not open from a
    // wrong log, which fails in the predicate instead.
    auto run = [&](const char* value) {
        // Must come before the first disc call, since the variable is read only once.
        pf_setenv("TOVRIK_DISCLOG", value);
        if (!disc_open(dir)) std::_Exit(2);
        char b[8];
        // The file starts at 0x1000, so this read of 8 bytes at 0x1004 is logged as "+4 8",
        // relative to the file and not to the disc.
        disc_read(0x1004, b, 8);
        disc_read(0x1004, b, 8);
        std::_Exit(0);
    };
    // With "all", repeating the same read logs it again, hence two identical lines.
    EXPECT_EXIT(run("all"), testing::ExitedWithCode(0), testing::Truly([&](const std::string& err) {
                    return count(err, "disc: " + path + " +4 8\n") == 2;
                }));
    // With "1", only the opening of the file is logged. The second read finds it already open and
    // adds nothing, and the absence of " +" shows that no pieces were logged.
    EXPECT_EXIT(run("1"), testing::ExitedWithCode(0), testing::Truly([&](const std::string& err) {
                    return count(err, "disc: " + path + "\n") == 1 && count(err, " +") == 0;
                }));
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
