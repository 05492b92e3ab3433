// The demo title's disc folder and symbols file as make_demo_disc writes them,
// read back with a reader of the test's own: the header fields the boot uses,
// a DOL that holds what the module reads from guest memory, the file-system
// tree with its files, and a symbols file that names every function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "disc/disc.h"
#include "frontend/glyphs.h"
#include "gx/gx_hash.h"
#include "gx/gxtex.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

// Reads the generated disc folder and symbols file back and checks that they agree with each other
// and with the constants of the demo's layout. Dol turns main.dol into sections and answers a
// guest address with the bytes loaded there, walk_fst turns the file-system table into a map of
// paths, and read_symbols gives the functions' addresses and sizes. The tests join these views: a
// function address found in a data table is looked up among the symbols, and a symbol must lie in
// a text section. The two binary readers rest on be32, which records a failure and gives 0 when a
// read would pass the end.
const std::string kDisc = DEMO_DISC;
const std::string kSys = kDisc + "/sys/";

uint32_t be32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) {
        ADD_FAILURE() << "read past the end at " << at;
        return 0;
    }
    // Each byte goes through uint8_t because char may be signed: 0xC2 would become a negative
    // number and set all the bits above it in the result.
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
}

// ---- DOL ----

struct DolSection {
    // The offset is a place in the file and the address a place in guest memory; Dol::at
    // translates the second into the first.
    uint32_t offset, address, size;
    bool text;
};

struct Dol {
    std::string file;
    std::vector<DolSection> sections;  // non-empty ones
    uint32_t bss = 0, bss_size = 0, entry = 0;

    explicit Dol(std::string bytes) : file(std::move(bytes)) {
        // A file too short for the header leaves no sections and zero fields, so the tests fail on
        // their own checks.
        if (file.size() < 0x100) return;
        // The header keeps three parallel arrays of 18 words: offsets at 0, addresses at 0x48 and
        // sizes at 0x90. The first 7 slots are text, the other 11 data. Slot 7, the first data
        // slot, is read from 0x1C, 0x64 and 0xAC. A slot of size 0 is unused and is dropped.
        for (int i = 0; i < 18; ++i) {
            DolSection s{be32(file, 4 * i), be32(file, 0x48 + 4 * i), be32(file, 0x90 + 4 * i), i < 7};
            if (s.size) sections.push_back(s);
        }
        bss = be32(file, 0xD8);
        bss_size = be32(file, 0xDC);
        entry = be32(file, 0xE0);
    }

    // The whole range must lie in one section; a range running from one section into an adjoining
    // one gives null. The sums are made in 64 bits so that an address near the top does not wrap
    // round to a small one. The pointer is into sections and lives no longer than this Dol.
    const DolSection* holding(uint32_t address, uint32_t n) const {
        for (const DolSection& s : sections)
            if (address >= s.address && uint64_t(address) + n <= uint64_t(s.address) + s.size) return &s;
        return nullptr;
    }

    // The bytes the loader puts at [address, address + n); empty when no section holds them all.
    std::string at(uint32_t address, uint32_t n) const {
        const DolSection* s = holding(address, n);
        // A section that claims more than the file has also gives an empty string, where substr
        // could throw or return too little.
        if (!s || uint64_t(s->offset) + s->size > file.size()) return {};
        return file.substr(s->offset + (address - s->address), n);
    }
    uint32_t word(uint32_t address) const {
        std::string w = at(address, 4);
        return w.size() == 4 ? be32(w, 0) : 0xDEADDEAD;
    }
    std::string cstr(uint32_t address) const {
        std::string out;
        // One byte at a time, up to a zero byte or the end of the section, so an unterminated
        // string also ends the loop.
        for (std::string c; (c = at(address + uint32_t(out.size()), 1)).size() == 1 && c[0]; ) out += c;
        return out;
    }
};

// ---- symbols.tsv ----

struct Symbol {
    uint32_t address, size;
    std::string section, type, name;
};

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) out.push_back(field);
    // getline gives no field after a trailing separator, so the empty one is added here. Without
    // it a symbols line with an empty demangled name would count 6 fields instead of 7.
    if (!line.empty() && line.back() == sep) out.push_back("");
    return out;
}

std::vector<Symbol> read_symbols(std::string* header = nullptr) {
    std::istringstream in(read_file(DEMO_SYMBOLS));
    std::string line;
    std::getline(in, line);
    if (header) *header = line;
    std::vector<Symbol> out;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, '\t');
        // An empty line splits into no fields, so it fails here too.
        EXPECT_EQ(f.size(), 7u) << line;
        if (f.size() < 7) continue;
        EXPECT_EQ(f[6], "") << line;
        // Addresses are hexadecimal and sizes decimal. The fifth field is not kept.
        out.push_back({uint32_t(std::stoul(f[0], nullptr, 16)), uint32_t(std::stoul(f[1])), f[2], f[3], f[5]});
    }
    return out;
}

std::map<std::string, Symbol> functions_by_name() {
    std::map<std::string, Symbol> out;
    // Type "2" marks a function. If a name came twice the later line would win here, so the check
    // for duplicates reads the list of symbols instead.
    for (const Symbol& s : read_symbols())
        if (s.type == "2") out[s.name] = s;
    return out;
}

// ---- file-system table ----

struct FstFile {
    uint32_t offset, size;
};

// path -> file; directories end in "/" and have no offset.
std::map<std::string, FstFile> walk_fst(const std::string& fst) {
    std::map<std::string, FstFile> out;
    // The third word of the root entry is the number of entries, the root included. Entries are 12
    // bytes each and the names follow them: with 6 entries the names start at byte 72.
    uint32_t n = be32(fst, 8);
    size_t names = 12 * size_t(n);
    EXPECT_LE(names, fst.size());
    if (names > fst.size()) return out;
    // The open directories, each with the index of the first entry after it and its path. A
    // directory at entry 1 that ends at 5 is the parent of entries 2 to 4 and is popped before
    // entry 5 is placed. Popping is a loop because several directories can end at the same entry.
    // The root stays at the bottom.
    std::vector<std::pair<uint32_t, std::string>> stack{{n, ""}};
    for (uint32_t i = 1; i < n; ++i) {
        while (stack.size() > 1 && i >= stack.back().first) stack.pop_back();
        // The top byte of the first word marks a directory and the low 24 bits give the name's
        // place among the names. For a file the other words are its offset and size; for a
        // directory the last one is the index where it ends.
        uint32_t w0 = be32(fst, 12 * i), w1 = be32(fst, 12 * i + 4), w2 = be32(fst, 12 * i + 8);
        size_t name_at = names + (w0 & 0xFFFFFF);
        size_t name_end = fst.find('\0', name_at);
        EXPECT_NE(name_end, std::string::npos) << "entry " << i;
        std::string name = fst.substr(name_at, name_end - name_at);
        std::string path = stack.back().second + name;
        if (w0 >> 24) {
            out[path + "/"] = {0, 0};
            // A directory that ended at or before its own entry would be popped at once, and its
            // files would be listed under the wrong parent.
            EXPECT_GT(w2, i) << path;
            stack.push_back({w2, path + "/"});
        } else {
            out[path] = {w1, w2};
        }
    }
    return out;
}

// ---- the header and the regions it describes ----

TEST(DemoDisc, BootHeaderIsAGameCubeHeaderThatFindsTheDolAndTheTable) {
    std::string boot = read_file(kSys + "boot.bin");
    ASSERT_EQ(boot.size(), 0x440u);
    EXPECT_EQ(be32(boot, 0x1C), 0xC2339F3Du);
    EXPECT_EQ(boot.substr(0, 6), DEMO_GAME_CODE);
    // sizeof counts the closing zero, so the name in the header must be terminated as well as
    // equal.
    EXPECT_EQ(boot.substr(0x20, sizeof DEMO_GAME_NAME), std::string(DEMO_GAME_NAME, sizeof DEMO_GAME_NAME));

    std::string fst = read_file(kSys + "fst.bin");
    // The word at 0x428 is the table's size, the one at 0x42C the room allowed for it, which may
    // be larger but not smaller.
    EXPECT_EQ(be32(boot, 0x428), fst.size());
    EXPECT_GE(be32(boot, 0x42C), fst.size());

    // The regions of the disc must not overlap, or reads of one return bytes of another.
    struct Range {
        std::string what;
        uint64_t start, size;
    };
    // The first three regions have fixed places: bi2.bin is 0x2000 bytes from 0x440, so it ends
    // exactly at 0x2440, where the apploader begins. The places of the DOL and the table come from
    // the header.
    std::vector<Range> ranges = {
        {"boot.bin", 0, boot.size()},
        {"bi2.bin", 0x440, std::filesystem::file_size(kSys + "bi2.bin")},
        {"apploader.img", 0x2440, std::filesystem::file_size(kSys + "apploader.img")},
        {"main.dol", be32(boot, 0x420), std::filesystem::file_size(kSys + "main.dol")},
        {"fst.bin", be32(boot, 0x424), fst.size()},
    };
    for (const auto& [path, f] : walk_fst(fst))
        if (path.back() != '/') ranges.push_back({path, f.offset, f.size});
    // Once sorted by start, comparing neighbours is enough: if each range ends before the next one
    // starts, no two overlap.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LE(ranges[i - 1].start + ranges[i - 1].size, ranges[i].start)
            << ranges[i - 1].what << " runs into " << ranges[i].what;
}

TEST(DemoDisc, HeaderInformationSaysAmericaLikeTheGameCode) {
    std::string bi2 = read_file(kSys + "bi2.bin");
    ASSERT_EQ(bi2.size(), 0x2000u);
    EXPECT_EQ(be32(bi2, 0x18), 1u);  // not 2: the boot would pick PAL
    EXPECT_EQ(read_file(kSys + "boot.bin").substr(3, 1), "E");
    EXPECT_GT(std::filesystem::file_size(kSys + "apploader.img"), 0x20u);
}

// ---- the executable ----

TEST(DemoDisc, DolSectionsLieInTheFileAndInMainMemoryWithoutOverlapping) {
    Dol dol(read_file(kSys + "main.dol"));
    ASSERT_GE(dol.sections.size(), 4u);
    EXPECT_EQ(dol.entry, demo_fn(DemoFn::start));
    for (const DolSection& s : dol.sections) {
        EXPECT_LE(uint64_t(s.offset) + s.size, dol.file.size()) << std::hex << s.address;
        EXPECT_GE(s.offset, 0x100u);
        EXPECT_GE(s.address, 0x80003100u) << "below the OS's low memory";
        EXPECT_LE(uint64_t(s.address) + s.size, 0x81800000u);
        for (const DolSection& t : dol.sections) {
            if (&s == &t) continue;
            EXPECT_TRUE(s.address + s.size <= t.address || t.address + t.size <= s.address)
                << std::hex << s.address << " overlaps " << t.address;
        }
    }
    // The entry and every function lie in text.
    const DolSection* text = dol.holding(dol.entry, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text);
    for (const auto& [name, f] : functions_by_name()) {
        // The function's last byte counts too: it must end inside the same text section it starts
        // in.
        const DolSection* s = dol.holding(f.address, f.size);
        EXPECT_TRUE(s && s->text) << name;
    }
}

TEST(DemoDisc, BssCoversTheThreadsStacksAndCountersWithTheThreadTableInside) {
    Dol dol(read_file(kSys + "main.dol"));
    uint64_t bss_end = uint64_t(dol.bss) + dol.bss_size;
    auto in_bss = [&](uint32_t a, uint32_t n) { return a >= dol.bss && a + uint64_t(n) <= bss_end; };
    // One range stands for three thread blocks laid end to end from the main thread's.
    EXPECT_TRUE(in_bss(DEMO_THREAD_MAIN, 3 * DEMO_THREAD_SIZE));
    EXPECT_TRUE(in_bss(DEMO_GLOBALS, 0x18));
    EXPECT_TRUE(in_bss(DEMO_LINE, DEMO_LINE_SIZE));
    // The constants name the tops of the stacks, which grow downwards, so a stack begins at its
    // top less its size. Two sizes from there take in the counter's stack and the one directly
    // above it.
    EXPECT_TRUE(in_bss(DEMO_COUNTER_STACK_TOP - DEMO_WORKER_STACK_SIZE, 2 * DEMO_WORKER_STACK_SIZE));
    EXPECT_TRUE(in_bss(DEMO_MAIN_STACK_TOP - DEMO_MAIN_STACK_SIZE, DEMO_MAIN_STACK_SIZE));
    // A data section inside the BSS range must survive the loader's zeroing.
    const DolSection* table = dol.holding(DEMO_SDATA, DEMO_SDATA_SIZE);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->text);
    EXPECT_TRUE(in_bss(table->address, table->size));
}

TEST(DemoDisc, DolHoldsEveryStringWhereTheModuleReadsIt) {
    Dol dol(read_file(kSys + "main.dol"));
    for (int i = 0; i < int(DemoStr::count); ++i) {
        uint32_t a = demo_str(DemoStr(i));
        // The closing zero is compared too, since a reader of the string finds its end by it.
        std::string expected = std::string(kDemoStrs[i]) + '\0';
        EXPECT_EQ(dol.at(a, uint32_t(expected.size())), expected) << std::hex << a;
    }
}

TEST(DemoDisc, DolHoldsTheStageTableAndTheBrokenCallback) {
    Dol dol(read_file(kSys + "main.dol"));
    auto functions = functions_by_name();
    std::map<uint32_t, std::string> names;
    for (const auto& [name, f] : functions) names[f.address] = name;

    const char* stages[] = {"demo_stage_threads", "demo_stage_recreate", "demo_stage_finish", "demo_stage_video",
                            "demo_stage_scene",   "demo_stage_disc",     "demo_stage_card",
                            "demo_stage_sound"};
    ASSERT_EQ(dol.word(DEMO_STAGES), 8u);
    // The count comes first, so stage i is at 4 + 4 * i: stage 2 is 12 bytes in. An address where
    // no function starts gives an empty name and fails the comparison.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(names[dol.word(DEMO_STAGES + 4 + 4 * i)], stages[i]);

    // Inside demo_callback, not at its start: no function is there.
    uint32_t bad = dol.word(DEMO_BAD_CALLBACK);
    EXPECT_EQ(bad, functions["demo_callback"].address + 4);
    EXPECT_EQ(names.count(bad), 0u);
}

TEST(DemoDisc, DolHoldsTheThreadTable) {
    Dol dol(read_file(kSys + "main.dol"));
    auto functions = functions_by_name();
    ASSERT_EQ(dol.word(DEMO_SDATA), 0x504C4D42u);  // "PLMB"
    ASSERT_EQ(dol.word(DEMO_SDATA + 4), 3u);
    struct Row {
        uint32_t thread;
        const char* entry;
        uint32_t stack_top, stack_size;
        const char* name;
    } rows[] = {
        {DEMO_THREAD_MAIN, nullptr, DEMO_MAIN_STACK_TOP, DEMO_MAIN_STACK_SIZE, "main"},
        {DEMO_THREAD_COUNTER, "demo_counter_thread", DEMO_COUNTER_STACK_TOP, DEMO_WORKER_STACK_SIZE, "counter"},
        {DEMO_THREAD_SPINNER, "demo_spinner_thread", DEMO_SPINNER_STACK_TOP, DEMO_WORKER_STACK_SIZE, "spinner"},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        // An 8-byte head, the mark and the count, comes before rows of 0x14 bytes, so row 1 starts
        // at 0x1C. A row holds five words: thread, entry, stack top, stack size and the address of
        // the name.
        uint32_t e = DEMO_SDATA + 8 + 0x14 * i;
        EXPECT_EQ(dol.word(e), rows[i].thread) << i;
        EXPECT_EQ(dol.word(e + 4), rows[i].entry ? functions[rows[i].entry].address : 0) << i;
        EXPECT_EQ(dol.word(e + 8), rows[i].stack_top) << i;
        EXPECT_EQ(dol.word(e + 12), rows[i].stack_size) << i;
        EXPECT_EQ(dol.cstr(dol.word(e + 16)), rows[i].name) << i;
    }
}

// The video timings the demo programs, read as the guest reads them and
// run through the interface's field formula at its 13.5 MHz clock: each must
// be a valid timing (not the interface's fallback) at exactly its rate.
TEST(DemoDisc, DolHoldsVideoTimingsForSixtyAndFiftyFields) {
    Dol dol(read_file(kSys + "main.dol"));
    struct Case {
        const char* mode;
        uint32_t index, active_lines, half_lines;
        int64_t period_ns;
    } cases[] = {
        {"NTSC", DEMO_VI_MODE_NTSC, 240, 525, 16683333},
        {"PAL", DEMO_VI_MODE_PAL, 287, 625, 20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uint32_t m = DEMO_VI_MODES + c.index * DEMO_VI_MODE_SIZE;
        // Reads 16 bits through the word that holds them. Guest memory is big-endian, so an
        // address ending in 4 takes the upper half of the word and one ending in 6 the lower half
        // of that same word.
        auto half = [&](uint32_t offset) { return dol.word((m + offset) & ~3u) >> ((m + offset) & 2 ? 0 : 16) & 0xFFFF; };
        uint32_t vtr = half(DEMO_VIM_VTR), hlw = half(DEMO_VIM_HTR0 + 2) & 0x1FF;
        uint32_t acv = vtr >> 4 & 0x3FF, equ = vtr & 0xF;
        uint32_t blanking = 0;
        for (uint32_t i = 0; i < 4; ++i) blanking += half(DEMO_VIM_VTO + 2 * i) & 0x3FF;
        // The four blanking values cover two fields, so half their sum goes to one. For NTSC the
        // active part is 2 * 240 = 480 and the rest must add 45 to reach 525; for PAL it is 574
        // and 51 to reach 625.
        uint32_t half_lines = 2 * acv + 3 * equ + blanking / 2;
        EXPECT_EQ(acv, c.active_lines);
        EXPECT_EQ(half_lines, c.half_lines);
        // The half-line width is in clock ticks. NTSC needs 429: 429 * 525 = 225225 ticks, or
        // 16.683333 ms at 13.5 MHz. PAL needs 432: 432 * 625 = 270000 ticks, exactly 20 ms.
        double period = double(hlw) * half_lines / 13500000.0;
        EXPECT_GT(period, 0.01);
        EXPECT_LT(period, 0.025);
        EXPECT_EQ(int64_t(period * 1e9), c.period_ns);
        // Display interrupt 0 enabled, its status clear; a 640-pixel frame-buffer line.
        EXPECT_EQ(half(DEMO_VIM_DI0) & 0x9000, 0x1000u);
        // The field counts units of 32 bytes: 640 pixels of 2 bytes are 1280 bytes, so it must
        // hold 40.
        EXPECT_EQ((half(DEMO_VIM_PICCONF) >> 8 & 0x7F) * 32, 1280u);
    }
}

// ---- files ----

TEST(DemoDisc, FileSystemTableNamesTheFilesUnderFilesWithTheirSizes) {
    std::string fst = read_file(kSys + "fst.bin");
    ASSERT_GE(fst.size(), 12u);
    EXPECT_EQ(uint8_t(fst[0]), 1u);  // the root is a directory
    EXPECT_EQ(be32(fst, 8), DEMO_FST_ENTRIES);
    auto tree = walk_fst(fst);
    std::set<std::string> paths;
    for (const auto& [path, f] : tree) paths.insert(path);
    EXPECT_EQ(paths, (std::set<std::string>{"data/", "data/levels/", "data/levels/level1.bin",
                                             "data/message.txt", "readme.txt"}));

    // The level the demo reads through the disc interface: a header, a tile
    // map and a name. It fits the demo's buffer, and its size is no multiple
    // of 32, so the read rounds up past its end.
    std::string level = read_file(kDisc + "/files/data/levels/level1.bin");
    // 16 bytes of header, 960 tiles and 17 bytes of name make 993 bytes. Rounded up to a multiple
    // of 32 that is a read of 1024, 31 bytes past the file's end.
    ASSERT_EQ(level.size(), 16u + 40 * 24 + 17);
    EXPECT_LE(level.size(), DEMO_LEVEL_BUFFER_SIZE);
    EXPECT_NE(level.size() % 32, 0u);
    EXPECT_EQ(level.substr(0, 4), "LVL1");
    EXPECT_EQ(be32(level, 8), 40u << 16 | 24);
    EXPECT_EQ(be32(level, 12), 40u * 24);
    // The 17 bytes are 16 characters and the closing zero.
    EXPECT_EQ(level.substr(16 + 40 * 24), std::string("Plumbrook Hollow", 17));
    // Tiles of all sorts, so that a byte lost or moved changes the checksum.
    std::set<char> tiles(level.begin() + 16, level.begin() + 16 + 40 * 24);
    EXPECT_GT(tiles.size(), 200u);
    // The drive is given the offset in words.
    EXPECT_EQ(tree["data/levels/level1.bin"].offset % 4, 0u);
    struct Case {
        const char* path;
        std::string contents;
    } cases[] = {
        {"data/message.txt", "Welcome to Plumbrook.\nThis file lives in files/data.\n"},
        {"readme.txt", "Plumbrook demo disc, laid out by make_demo_disc.\n"},
        {"data/levels/level1.bin", level},
    };
    // The contents are checked in the files folder and the size in the table, so a file changed
    // without rebuilding the table is caught. For level1.bin the contents are the bytes read
    // above, and the size is what this adds.
    for (const Case& c : cases) {
        EXPECT_EQ(read_file(kDisc + "/files/" + c.path), c.contents) << c.path;
        EXPECT_EQ(tree[c.path].size, c.contents.size()) << c.path;
    }
}

// ---- the Wii disc ----

const std::string kWiiDisc = DEMO_WII_DISC;
const std::string kWiiSys = kWiiDisc + "/sys/";

// A Wii header: its own magic and game code, offsets in words. The table's
// file offsets are in words too, and reach the same files.
TEST(DemoWiiDisc, HeaderAndTableGiveOffsetsInWordsToTheSameFiles) {
    std::string boot = read_file(kWiiSys + "boot.bin");
    ASSERT_EQ(boot.size(), 0x440u);
    EXPECT_EQ(be32(boot, 0x18), 0x5D1C9EA3u);
    EXPECT_NE(be32(boot, 0x1C), 0xC2339F3Du);
    EXPECT_EQ(boot.substr(0, 6), DEMO_WII_GAME_CODE);
    EXPECT_EQ(boot.substr(0, 4), "RPBE");

    const std::string fst = read_file(kWiiSys + "fst.bin");
    EXPECT_EQ(uint64_t(be32(boot, 0x428)) * 4, (fst.size() + 3) & ~size_t(3));
    const std::string dol = read_file(kWiiSys + "main.dol");
    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 0x440}, {0x440, 0x2000},
                                                         {uint64_t(be32(boot, 0x420)) * 4, dol.size()},
                                                         {uint64_t(be32(boot, 0x424)) * 4, fst.size()}};
    for (const auto& [path, f] : walk_fst(fst)) {
        if (path.back() == '/') continue;
        ranges.push_back({uint64_t(f.offset) * 4, f.size});
        EXPECT_EQ(read_file(kWiiDisc + "/files/" + path), read_file(kDisc + "/files/" + path)) << path;
        EXPECT_EQ(f.size, std::filesystem::file_size(kWiiDisc + "/files/" + path)) << path;
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LE(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first) << "range " << i;
}

// The ticket and title metadata a Wii title's IOS reads: the title, and the IOS it runs on.
TEST(DemoWiiDisc, TicketAndTitleMetadataNameTheTitle) {
    const std::string ticket = read_file(kWiiDisc + "/ticket.bin"), tmd = read_file(kWiiDisc + "/tmd.bin");
    ASSERT_EQ(ticket.size(), 676u);
    ASSERT_GE(tmd.size(), 484u);
    EXPECT_EQ(be32(ticket, 0x1DC), 0x00010000u);
    EXPECT_EQ(ticket.substr(0x1E0, 4), "RPBE");
    EXPECT_EQ(be32(tmd, 0x18C), 0x00010000u);
    EXPECT_EQ(tmd.substr(0x190, 4), "RPBE");
    EXPECT_EQ(be32(tmd, 0x184), 1u);
    EXPECT_EQ(be32(tmd, 0x188), DEMO_WII_IOS);
    // One content, the executable.
    EXPECT_EQ(tmd.size(), 0x1E4u + 36 * (uint32_t(uint8_t(tmd[0x1DE])) << 8 | uint8_t(tmd[0x1DF])));
    EXPECT_EQ(be32(tmd, 0x1F0), std::filesystem::file_size(kWiiSys + "main.dol"));
    // America, like the game code's fourth letter.
    EXPECT_EQ(be32(read_file(kWiiDisc + "/disc/region.bin"), 0), 1u);
}

// The same executable but for its stages: the Wii disc leaves out those of
// the GameCube's own hardware (the disc interface, the card, ARAM) and asks IOS instead.
TEST(DemoWiiDisc, DolIsTheGameCubesWithItsOwnStages) {
    Dol wii(read_file(kWiiSys + "main.dol")), gamecube(read_file(kSys + "main.dol"));
    auto functions = functions_by_name();
    std::map<uint32_t, std::string> names;
    for (const auto& [name, f] : functions) names[f.address] = name;
    const std::vector<std::string> stages = {"demo_stage_threads", "demo_stage_recreate", "demo_stage_finish",
                                             "demo_stage_ios",     "demo_stage_wii_remote", "demo_stage_wii_classic",
                                             "demo_stage_wii_sound"};
    ASSERT_EQ(wii.word(DEMO_STAGES), stages.size());
    for (uint32_t i = 0; i < stages.size(); ++i) EXPECT_EQ(names[wii.word(DEMO_STAGES + 4 + 4 * i)], stages[i]);

    ASSERT_EQ(wii.file.size(), gamecube.file.size());
    const DolSection* table = gamecube.holding(DEMO_STAGES, 4 + 4 * DEMO_STAGE_COUNT);
    ASSERT_NE(table, nullptr);
    const size_t from = table->offset + (DEMO_STAGES - table->address), to = from + 4 + 4 * DEMO_STAGE_COUNT;
    EXPECT_EQ(wii.file.substr(0, from), gamecube.file.substr(0, from));
    EXPECT_EQ(wii.file.substr(to), gamecube.file.substr(to));
}

// Booted, it is a Wii title: the console type, the IOS version from its title
// metadata, the game code in the Wii's low memory, NTSC; and a file read at
// its table entry's offset in words is the file.
TEST(DemoWiiDisc, BootsAsAWiiTitle) {
    test_guest_memory();
    std::memset(g_mem + 0x80000000, 0, 0x4000);
    const uint32_t entry = boot_disc(kWiiDisc, true);
    EXPECT_EQ(entry, demo_fn(DemoFn::start));
    EXPECT_FALSE(g_gamecube);
    EXPECT_EQ(mem_be32(g_mem + 0x8000002C), 0x23u);
    EXPECT_EQ(mem_be32(g_mem + 0x80003140), 0x0038161Du);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_mem + 0x80003180), 4), "RPBE");
    EXPECT_EQ(mem_be32(g_mem + 0x800000CC), 0u) << "an American disc is NTSC whatever the 60 Hz setting";
    EXPECT_EQ(mem_be32(g_mem + 0x800000F8), 243000000u);

    const std::string fst(reinterpret_cast<const char*>(g_mem + mem_be32(g_mem + 0x80000038)), disc_fst().size());
    const FstFile level = walk_fst(fst)["data/levels/level1.bin"];
    std::string read(level.size, '\0');
    disc_read(uint64_t(level.offset) << 2, read.data(), read.size());
    EXPECT_EQ(read, read_file(kWiiDisc + "/files/data/levels/level1.bin"));
    g_bus_mhz = 243;
}

// ---- symbols ----

TEST(DemoDisc, SymbolsNameEveryFunctionTheRuntimeHooksOnce) {
    std::string header;
    std::vector<Symbol> symbols = read_symbols(&header);
    EXPECT_EQ(split(header, '\t').size(), 7u);
    std::vector<Symbol> functions;
    for (const Symbol& s : symbols)
        if (s.type == "2") functions.push_back(s);
    ASSERT_EQ(functions.size(), size_t(DemoFn::count));
    // Compares neighbours in the order of the file, so the functions must also be listed by rising
    // address, not merely be free of overlaps.
    for (size_t i = 0; i < functions.size(); ++i) {
        EXPECT_GT(functions[i].size, 0u) << functions[i].name;
        EXPECT_EQ(functions[i].section, ".text");
        if (i == 0) continue;
        EXPECT_LE(functions[i - 1].address + functions[i - 1].size, functions[i].address)
            << functions[i - 1].name << " overlaps " << functions[i].name;
    }
    // A multiset keeps repeated names, so a count of 1 rules out both a missing and a doubled
    // function.
    std::multiset<std::string> names;
    for (const Symbol& s : functions) names.insert(s.name);
    for (const char* hooked : {"OSLoadContext", "OSSaveContext", "OSCreateThread", "__write_console", "PPCHalt",
                               "OSFatal", "OSReturnToMenu", "OSRestart", "OSShutdownSystem", "__OSReboot",
                               "RealMode", "fk_write_console", "OSExitThread", "__start"})
        EXPECT_EQ(names.count(hooked), 1u) << hooked;
}

}  // namespace

// The prompts carry the content keys the runtime's glyphs know, and decode to
// the pictures the demo means: the icon transparent in the corner whose green
// and blue the key took, the sentence's panel colour where the glyphs take
// their background.
TEST(DemoDisc, DolHoldsThePromptsWithTheirContentKeys) {
    Dol dol(read_file(kSys + "main.dol"));
    struct Prompt {
        uint32_t address, w, h;
        uint64_t key;
        int x, y;        // a texel to look at
        uint32_t rgba;
    };
    const uint32_t icon = DEMO_PROMPT_ICON_RGB << 8 | 0xFF, panel = DEMO_PROMPT_PANEL_RGB << 8 | 0xFF;
    const Prompt prompts[] = {
        {DEMO_PROMPT_ICON, DEMO_PROMPT_ICON_W, DEMO_PROMPT_ICON_H, DEMO_PROMPT_ICON_KEY, 4, 16, icon},
        {DEMO_PROMPT_ICON, DEMO_PROMPT_ICON_W, DEMO_PROMPT_ICON_H, DEMO_PROMPT_ICON_KEY, 31, 31, 0},
        {DEMO_PROMPT_SKIP, DEMO_PROMPT_SKIP_W, DEMO_PROMPT_SKIP_H, DEMO_PROMPT_SKIP_KEY, 2, 2, panel},
        {DEMO_PROMPT_SKIP, DEMO_PROMPT_SKIP_W, DEMO_PROMPT_SKIP_H, DEMO_PROMPT_SKIP_KEY, 431, 69, panel},
    };
    for (const Prompt& p : prompts) {
        const size_t size = gxtex_size(DEMO_TF_RGBA8, int(p.w), int(p.h));
        const std::string bytes = dol.at(p.address, uint32_t(size));
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(gx_content_hash(bytes.data(), size), p.key) << std::hex << p.address;
        EXPECT_TRUE(glyphs_known(p.key));
        std::vector<uint8_t> texels(size_t(p.w) * p.h * 4);
        gxtex_decode(DEMO_TF_RGBA8, int(p.w), int(p.h), reinterpret_cast<const uint8_t*>(bytes.data()), texels.data(),
                     nullptr, 0);
        const uint8_t* t = &texels[(size_t(p.y) * p.w + size_t(p.x)) * 4];
        const uint32_t got = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
        if (p.rgba == 0) EXPECT_EQ(t[3], 0) << p.x << "," << p.y;
        else EXPECT_EQ(got, p.rgba) << std::hex << got << " at " << std::dec << p.x << "," << p.y;
    }
}
