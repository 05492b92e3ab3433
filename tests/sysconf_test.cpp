// SYSCONF in the emulated NAND, through real files: a missing, short or long
// file replaced by the default one, a valid file left alone, the command
// line's aspect and language set in place or appended, malformed images
// refused, and the two ends the start cannot go on from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "tests/test_support.h"
#include "wii/sysconf.h"

using testing::HasSubstr;

namespace {

std::string be16(size_t v) { return {char(v >> 8), char(v)}; }

// One encoded item: the type and name byte, the name, the value as stored.
std::string item(int type, const std::string& name, const std::string& stored) {
    return char(type << 5 | (name.size() - 1)) + name + stored;
}
std::string byte_item(const std::string& name, uint8_t v) { return item(3, name, std::string(1, char(v))); }

// A file laid out from encoded items; `tail` is written after them, before the trailer.
std::string image(const std::vector<std::string>& items, const std::string& tail = "") {
    std::string b = "SCv0" + be16(items.size());
    size_t at = 2 * items.size() + 8;
    std::string body;
    for (const std::string& i : items) {
        b += be16(at);
        at += i.size();
        body += i;
    }
    b += be16(at) + body + tail;
    b.resize(SYSCONF_SIZE - 4, '\0');
    return b + "SCed";
}

// Files compared by their first difference (a whole image is too long to print).
testing::AssertionResult same(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                       << ", first difference at offset " << at;
}

// A settings file as a game would find it: no IPL.LNG, 4:3, 50 Hz, a prefixed value.
std::vector<std::string> console_items() {
    return {item(1, "BT.DINF", be16(2) + "abc"), item(5, "BT.SENS", std::string("\0\0\0\2", 4)),
            byte_item("IPL.AR", 0), byte_item("IPL.E60", 0), item(2, "IPL.IDL", std::string("\1\0\1", 3))};
}

// Every item of a file, found by walking it here: name, type, stored value.
struct Walked {
    std::string name;
    int type;
    std::string value;
};
std::vector<Walked> walk(const std::string& f) {
    std::vector<Walked> out;
    const auto u16 = [&](size_t at) { return size_t(uint8_t(f[at])) << 8 | uint8_t(f[at + 1]); };
    for (size_t i = 0, n = u16(4); i < n; ++i) {
        size_t at = u16(6 + 2 * i);
        Walked w{f.substr(at + 1, (f[at] & 0x1F) + 1), uint8_t(f[at]) >> 5, ""};
        at += 1 + w.name.size();
        size_t length = w.type == 1 ? u16(at) + 1 : w.type == 2 ? uint8_t(f[at]) + 1
                      : w.type == 4 ? 2 : w.type == 5 ? 4 : w.type == 6 ? 8 : 1;
        at += w.type == 1 ? 2 : w.type == 2 ? 1 : 0;
        w.value = f.substr(at, length);
        out.push_back(w);
        if (i + 1 == n) EXPECT_EQ(u16(6 + 2 * n), at + length) << "the end offset";
        else EXPECT_EQ(u16(6 + 2 * (i + 1)), at + length) << w.name;
    }
    return out;
}

// Sets the file's time a day back, so that a write shows as a newer time.
std::filesystem::file_time_type backdate(const std::string& path) {
    const auto t = std::filesystem::last_write_time(path) - std::chrono::hours(24);
    std::filesystem::last_write_time(path, t);
    return t;
}

class Sysconf : public testing::Test {
protected:
    std::string nand = test_dir("nand");
    std::string path = nand + "/shared2/sys/SYSCONF";

    // Runs sysconf_prepare; what it logged goes to `log`.
    bool prepare(SysconfOptions options = {}) {
        testing::internal::CaptureStderr();
        bool wide = sysconf_prepare(nand, options);
        log = testing::internal::GetCapturedStderr();
        return wide;
    }
    std::string log;
};

TEST_F(Sysconf, AMissingFileOnAFreshNandBecomesTheDefaultOne) {
    // Nothing below the NAND folder yet, not even shared2/sys.
    std::filesystem::remove_all(nand);
    g_sysconf_eurgb60 = false;
    EXPECT_TRUE(prepare());
    EXPECT_THAT(log, HasSubstr("sysconf: " + path + " is not a SYSCONF: writing a new one\n"));
    EXPECT_THAT(log, HasSubstr("sysconf: 16:9, language 1\n"));
    EXPECT_TRUE(g_sysconf_eurgb60);

    const std::string f = read_file(path);
    ASSERT_EQ(f.size(), SYSCONF_SIZE);
    EXPECT_EQ(f.substr(0, 4), "SCv0");
    EXPECT_EQ(f.substr(SYSCONF_SIZE - 4), "SCed");
    EXPECT_EQ(f.substr(4, 4), be16(14) + be16(36)) << "14 items, the first at 36";
    const std::vector<Walked> items = walk(f);
    const std::vector<std::pair<std::string, int>> expected = {
        {"BT.DINF", 1}, {"BT.SENS", 5}, {"BT.BAR", 3},  {"BT.SPKV", 3}, {"BT.MOT", 3},
        {"IPL.LNG", 3}, {"IPL.AR", 3},  {"IPL.SND", 3}, {"IPL.PGS", 3}, {"IPL.E60", 3},
        {"IPL.SSV", 3}, {"IPL.DH", 3},  {"IPL.CB", 5},  {"IPL.IDL", 2}};
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, expected[i].first);
        EXPECT_EQ(items[i].type, expected[i].second) << items[i].name;
    }
    EXPECT_EQ(items[0].value, std::string(1121, '\0'));
    EXPECT_EQ(items[3].value, "\x58");
    EXPECT_EQ(items[13].value, std::string("\0\1", 2));

    // The next start finds it valid: nothing to say, nothing written.
    const auto before = backdate(path);
    EXPECT_TRUE(prepare());
    EXPECT_THAT(log, testing::Not(HasSubstr("not a SYSCONF")));
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(Sysconf, AValidFileWithoutOptionsIsReadAndLeftAlone) {
    // Bytes after the items that a new image would not have: a write would lose them.
    const std::string f = image(console_items(), "left by the console");
    write_file(path, f);
    g_sysconf_eurgb60 = true;
    EXPECT_FALSE(prepare());
    EXPECT_EQ(log, "sysconf: 4:3, language 1\n");
    EXPECT_FALSE(g_sysconf_eurgb60);
    EXPECT_TRUE(same(read_file(path), f));
}

// Whole files of the wrong length and files that are not SYSCONF at all are replaced.
TEST_F(Sysconf, AnythingButAWholeSysconfIsReplaced) {
    const std::string valid = image(console_items());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string bad_magic = valid;
    bad_magic[3] = '1';
    const Case cases[] = {
        {"16,383 bytes", valid.substr(0, SYSCONF_SIZE - 1)},
        {"16,385 bytes", valid + '\0'},
        {"empty", ""},
        {"another magic", bad_magic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.bytes);
        EXPECT_TRUE(prepare());
        EXPECT_THAT(log, HasSubstr("sysconf: " + path + " is not a SYSCONF: writing a new one\n"));
        const std::string f = read_file(path);
        ASSERT_EQ(f.size(), SYSCONF_SIZE);
        EXPECT_EQ(walk(f).size(), 14u);
    }
}

// The reader's rules, each broken by one file that is otherwise whole.
TEST(SysconfParse, RefusesMalformedImages) {
    const auto with = [](size_t at, const std::string& bytes) {
        std::string f = image(console_items());
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    // One item at `at` that the offset table points to.
    // The end offset is given where the item runs off the file: an offset past
    // 16,382 would be refused for that alone.
    const auto single = [](size_t at, const std::string& encoded, size_t end = 0) {
        std::string f = image({});
        f.replace(4, 6, be16(1) + be16(at) + be16(end ? end : at + encoded.size()));
        f.replace(at, std::min(encoded.size(), SYSCONF_SIZE - at), encoded.substr(0, SYSCONF_SIZE - at));
        return f;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"the file as written", image(console_items()), true},
        {"no items", image({}), true},
        {"an item at 16,382 whose name runs off", single(16382, std::string(1, '\x60'), 16382), false},
        {"an item ending at 16,382", single(16379, "\x60" "A" "\x07"), true},
        {"an offset of 16,383", with(6, be16(16383)), false},
        {"the end offset beyond 16,382", with(6 + 2 * 5, be16(16383)), false},
        {"an offset table longer than the file", with(4, be16(8190)), false},
        {"a type 0 item", single(100, item(0, "X", "1")), false},
        {"a prefixed value past the end", single(16380, item(1, "A", be16(4) + "12"), 16382), false},
        {"a length prefix past the end", single(16382, item(2, "A", ""), 16382), false},
        {"a fixed value past the end", single(16378, item(6, "AB", "12345678"), 16382), false},
    };
    for (const Case& c : cases) {
        std::vector<SysconfItem> items{{3, "stale", {1}}};
        EXPECT_EQ(sysconf_parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), items), c.valid)
            << c.what;
        if (!c.valid) {
            EXPECT_TRUE(items.empty()) << c.what;
        }
    }
}

TEST_F(Sysconf, OptionsSetTheirItemInPlaceOrAppendIt) {
    struct Case {
        const char* what;
        std::vector<std::string> file;
        SysconfOptions options;
        std::vector<std::string> written;
        bool wide;
        const char* line;
    };
    const std::vector<std::string> console = console_items();
    auto plus = [](std::vector<std::string> v, const std::string& i) {
        v.push_back(i);
        return v;
    };
    auto replaced = [](std::vector<std::string> v, size_t at, const std::string& i) {
        v[at] = i;
        return v;
    };
    const Case cases[] = {
        {"language 0 without IPL.LNG: a new item at the end", console, {-1, 0},
         plus(console, byte_item("IPL.LNG", 0)), false, "sysconf: 4:3, language 0\n"},
        {"16:9 over 4:3", console, {1, -1}, replaced(console, 2, byte_item("IPL.AR", 1)), true,
         "sysconf: 16:9, language 1\n"},
        {"both", console, {1, 6}, plus(replaced(console, 2, byte_item("IPL.AR", 1)), byte_item("IPL.LNG", 6)),
         true, "sysconf: 16:9, language 6\n"},
        // A two-byte value cannot hold the one byte: the item becomes a byte item.
        {"an IPL.AR of two bytes", {item(4, "IPL.AR", "\0\1")}, {0, -1}, {byte_item("IPL.AR", 0)}, false,
         "sysconf: 4:3, language 1\n"},
        // A prefixed item keeps its type, with a one-byte value.
        {"a prefixed IPL.LNG", {item(2, "IPL.LNG", std::string("\1\0\4", 3))}, {-1, 2},
         {item(2, "IPL.LNG", std::string("\0\2", 2))}, false, "sysconf: 4:3, language 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, image(c.file));
        EXPECT_EQ(prepare(c.options), c.wide);
        EXPECT_EQ(log, c.line);
        EXPECT_TRUE(same(read_file(path), image(c.written)));
    }
}

TEST_F(Sysconf, GivenAnOptionOnlyAChangedImageIsWritten) {
    // 4:3 already: the new image differs from the file by the tail alone, and is written.
    write_file(path, image(console_items(), "tail"));
    EXPECT_FALSE(prepare({0, -1}));
    EXPECT_TRUE(same(read_file(path), image(console_items())));

    // Now it is the same image: the file is not touched.
    const auto before = backdate(path);
    EXPECT_FALSE(prepare({0, -1}));
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// A file of one prefixed item ending at `end`. Appending the 9-byte IPL.LNG
// item then takes 11 bytes: the offset table grows by one.
std::string filled_to(size_t end) {
    const size_t value = end - (8 + 2 * 1) - (1 + 4 + 2);
    return image({item(1, "FILL", be16(value - 1) + std::string(value, 'x'))});
}

TEST_F(Sysconf, ItemsMayEndAt16380AndNoFurther) {
    // Appended, IPL.LNG ends at 16,380: it fits.
    write_file(path, filled_to(16369));
    EXPECT_FALSE(prepare({-1, 4})) << "without IPL.AR the console is 4:3";
    EXPECT_EQ(log, "sysconf: 4:3, language 4\n");
    EXPECT_TRUE(same(read_file(path), image({item(1, "FILL", be16(16369 - 17 - 1) + std::string(16369 - 17, 'x')),
                                             byte_item("IPL.LNG", 4)})));

    // One byte further it does not, and nothing is written.
    const std::string full = filled_to(16370);
    write_file(path, full);
    EXPECT_EXIT(sysconf_prepare(nand, {-1, 1}), testing::ExitedWithCode(1),
                HasSubstr("tovrik: sysconf: the items do not fit\n"));
    EXPECT_TRUE(same(read_file(path), full)) << "nothing is written";
}

TEST_F(Sysconf, AFileWithoutItemsIsSixtyHertz) {
    const std::string empty = image({});
    write_file(path, empty);
    g_sysconf_eurgb60 = false;
    EXPECT_FALSE(prepare());
    EXPECT_EQ(log, "sysconf: 4:3, language 1\n");
    EXPECT_TRUE(g_sysconf_eurgb60);
    EXPECT_TRUE(same(read_file(path), empty));
}

TEST_F(Sysconf, AFileInPlaceOfTheFolderEndsTheStart) {
    write_file(nand + "/shared2/sys", "a file where the folder goes");
    EXPECT_EXIT(sysconf_prepare(nand, {}), testing::ExitedWithCode(1),
                HasSubstr("tovrik: sysconf: cannot write " + path + "\n"));
}

}  // namespace
