// The settings file through ini_get and ini_set on real files: reads find the
// first matching line, writes replace it in place and keep everything else.
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>

#include <string>

#include "frontend/ov.h"
#include "frontend/video.h"
#include "frontend/video_ini.h"
#include "frontend/video_input.h"
#include "tests/test_support.h"

namespace {

// Points the front end at a settings file in a fresh folder; the defaults again afterwards.
class IniFile : public testing::Test {
protected:
    // Sets only the path and creates no file: a test that wants one calls write_file afterwards,
    // and the "missing file" cases rely on finding nothing there. The options are global, so
    // ini_get and ini_set pick the path up without being handed it.
    void use(const std::string& name) {
        path = test_dir("ini_" + name) + "/plumbrook.ini";
        VideoOptions o;
        o.ini_path = path;
        video_configure(o);
    }
    // GoogleTest runs this after a failed test too, so one test's settings path never leaks into
    // the next.
    void TearDown() override { video_configure(VideoOptions()); }
    std::string path;
};

// The name serves twice, in the folder name and as the GoogleTest case name, so it must be unique
// and hold only letters, digits and underscores.
struct GetCase {
    const char* name;
    const char* text;  // null: no file
    const char* key;
    const char* want;  // with the fallback "none"
};

// An entry splits at its first equals sign, so "face = a = b" reads as "a = b". A key with nothing
// after the sign counts as found: "pad_z =" gives "", not the fallback, which is how these rows
// tell an empty value from an absent one.
const GetCase k_gets[] = {
    {"no_spaces_then_comment", "vsync=1\n# vsync is off here\n", "vsync", "1"},
    {"first_of_two", "rumble = 1\nrumble = 0\n", "rumble", "1"},
    {"indented_key_found", "  scale = 2\n", "scale", "2"},
    {"value_trimmed", "fps_cap \t=\t 60 \t\n", "fps_cap", "60"},
    {"crlf_lines", "a = 1\r\nb = 2\r\n", "b", "2"},
    {"byte_order_mark", "\xEF\xBB\xBFvsync = 1\n", "vsync", "1"},
    {"keys_are_case_sensitive", "VSync = 1\n", "vsync", "none"},
    {"commented_entry", "#vsync = 1\n", "vsync", "none"},
    {"section_line_ignored", "[vsync]\nother = 2\n", "vsync", "none"},
    {"value_keeps_later_equals", "face = a = b\n", "face", "a = b"},
    {"empty_value", "pad_z =\n", "pad_z", ""},
    {"last_line_without_newline", "x = 1\naniso = 8", "aniso", "8"},
    {"missing_file", nullptr, "vsync", "none"},
};

class IniGet : public IniFile, public testing::WithParamInterface<GetCase> {};

TEST_P(IniGet, FindsTheFirstLineWithTheKey) {
    const GetCase& c = GetParam();
    use(std::string("get_") + c.name);
    if (c.text) write_file(path, c.text);
    // The fallback stands for "not found", so no row may use "none" as a value in its text; the
    // two outcomes would look the same.
    EXPECT_EQ(ini_get(c.key, "none"), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniGet, testing::ValuesIn(k_gets),
                         [](const testing::TestParamInfo<GetCase>& i) { return std::string(i.param.name); });

// The read_back field is separate from value because ini_get and ini_set don't match keys alike:
// reading accepts an indented key, writing does not.
struct SetCase {
    const char* name;
    const char* before;  // null: no file
    const char* key;
    const char* value;
    const char* after;
    const char* read_back;  // ini_get of the key afterwards
};

// Each line comes back with CRLF whatever ending it had, and the new entry is written as "key =
// value". With the indented row, ini_set passes over "  scale = 2" and appends "scale = 3";
// ini_get then stops at the first match, the indented line, and still answers "2". For duplicates
// the first line's place is kept and the later one goes.
const SetCase k_sets[] = {
    {"replaced_in_place_comment_kept", "vsync=1\n# vsync is on\n", "vsync", "0", "vsync = 0\r\n# vsync is on\r\n", "0"},
    {"duplicates_dropped", "rumble = 1\nfps_cap = 60\nrumble = 0\n", "rumble", "0", "rumble = 0\r\nfps_cap = 60\r\n",
     "0"},
    {"indented_key_not_replaced", "  scale = 2\n", "scale", "3", "  scale = 2\r\nscale = 3\r\n", "2"},
    {"appended_when_absent", "# mine\n\n[display]\nnot an entry\n", "aniso", "4",
     "# mine\r\n\r\n[display]\r\nnot an entry\r\naniso = 4\r\n", "4"},
    {"crlf_kept_once", "a = 1\r\nb = 2\r\n", "b", "3", "a = 1\r\nb = 3\r\n", "3"},
    {"commented_key_untouched", "#pad_kick = a\n", "pad_kick", "b", "#pad_kick = a\r\npad_kick = b\r\n", "b"},
    {"key_with_trailing_space_matches", "face   =label\n", "face", "position", "face = position\r\n", "position"},
    {"missing_file_created", nullptr, "fps_cap", "off", "fps_cap = off\r\n", "off"},
    {"last_line_without_newline", "x = 1\nvsync = 1", "vsync", "0", "x = 1\r\nvsync = 0\r\n", "0"},
    {"empty_value", "pad_z = leftshoulder\n", "pad_z", "", "pad_z = \r\n", ""},
    {"byte_order_mark_kept", "\xEF\xBB\xBFvsync = 1\n", "vsync", "0", "\xEF\xBB\xBFvsync = 0\r\n", "0"},
    // Only the first mark is the file's: the second belongs to the line, which a rewrite must not turn into a key.
    {"second_mark_stays_in_the_line", "\xEF\xBB\xBF\xEF\xBB\xBFvsync = 1\n", "vsync", "0",
     "\xEF\xBB\xBF\xEF\xBB\xBFvsync = 1\r\nvsync = 0\r\n", "0"},
};

class IniSet : public IniFile, public testing::WithParamInterface<SetCase> {};

TEST_P(IniSet, RewritesTheFile) {
    const SetCase& c = GetParam();
    use(std::string("set_") + c.name);
    if (c.before) write_file(path, c.before);
    ini_set(c.key, c.value);
    // Compares the whole file, so a lost comment, a moved line or a doubled carriage return fails
    // here even when the key itself reads back well.
    EXPECT_EQ(read_file(path), c.after);
    EXPECT_EQ(ini_get(c.key, "none"), c.read_back);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniSet, testing::ValuesIn(k_sets),
                         [](const testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

TEST_F(IniFile, WithoutAPathNothingIsReadOrWritten) {
    use("no_path");
    write_file(path, "vsync = 1\n");
    // Must follow write_file: the file exists with a matching key, so a fallback answer below can
    // only come from the empty path, and unchanged text shows that ini_set did not keep using the
    // earlier path.
    video_configure(VideoOptions());  // ini_path empty
    ini_set("vsync", "0");
    EXPECT_EQ(ini_get("vsync", "none"), "none");
    EXPECT_EQ(read_file(path), "vsync = 1\n");
}

// Entries of pad_bind follow the order of ov_acts, so index 3 is "kick" and its line is
// "pad_kick". The value is a button name SDL knows: "a" becomes the south button. An index of -1
// means no binding of its own.
TEST_F(IniFile, TheRenderLoopReadsVibrationTheActionButtonsAndTheScale) {
    use("loop_keys");
    write_file(path,
               "rumble = 0\npad_kick = a\npad_z =\npad_jump = no such button\npad_start = start\nscale = 3\n");
    video_read_settings();
    EXPECT_FALSE(rumble_enabled);
    EXPECT_EQ(pad_bind[3], SDL_GAMEPAD_BUTTON_SOUTH);   // "kick"
    EXPECT_EQ(pad_bind[5], SDL_GAMEPAD_BUTTON_START);   // "start"
    EXPECT_EQ(pad_bind[4], -1);                         // "z", empty: the default mapping
    EXPECT_EQ(pad_bind[0], -1);                         // "jump", a name SDL does not know
    EXPECT_EQ(ov_scale_text, "3");

    // Without lines (or a file): vibration on, every action on the default mapping, "auto".
    write_file(path, "rumble = yes\n");
    // The second read starts from the values the first one left, so it also shows that a key gone
    // from the file returns to its default instead of keeping the old binding or scale.
    video_read_settings();
    EXPECT_TRUE(rumble_enabled);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pad_bind[i], -1) << ov_acts[i].key;
    EXPECT_EQ(ov_scale_text, "auto");
}

// The bits are those of the Classic Controller. "z" presses two buttons at once, 0x0080 for ZL
// plus 0x1000 for Minus, hence 0x1080 and a second name; the other actions have one button and a
// null second name.
TEST(OvActs, TheActionsKeysLabelsBitsAndClassicNames) {
    const struct {
        const char *key, *label;
        uint32_t bits;
        const char *first, *second;
    } want[] = {
        {"jump", "Jump", 0x0010, "A", nullptr},           {"zoom", "Zoom", 0x0040, "B", nullptr},
        {"punch", "Punch", 0x0020, "Y", nullptr},         {"kick", "Kick", 0x0008, "X", nullptr},
        {"z", "Surge Trigger", 0x1080, "ZL", "Minus"},    {"start", "Pause / skip cutscene", 0x0400, "Plus", nullptr},
        {"l", "Lumen slow", 0x2000, "L", nullptr},        {"r", "Blitz speed", 0x0200, "R", nullptr},
    };
    // Rows are compared by index, so want needs one row per action, in the order of ov_acts;
    // adding an action means adding its row here.
    for (int i = 0; i < k_ov_act_count; ++i) {
        EXPECT_STREQ(ov_acts[i].key, want[i].key);
        EXPECT_STREQ(ov_acts[i].label, want[i].label);
        EXPECT_EQ(ov_acts[i].bits, want[i].bits) << want[i].key;
        EXPECT_STREQ(ov_acts[i].classic[0], want[i].first);
        if (want[i].second) EXPECT_STREQ(ov_acts[i].classic[1], want[i].second);
        else EXPECT_EQ(ov_acts[i].classic[1], nullptr);
    }
}

}  // namespace
