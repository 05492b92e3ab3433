// The keys file: entries, sections, settings and their error lines, parsed
// from text; the default file written when none exists.
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_input.h"
#include "tests/test_support.h"

namespace {

// One binding as "R key:Return 0x800", "C drag:1 0x10", "R mouse:2 0x0 shake".
std::string describe(const Binding& b) {
    char text[128];
    // A nonzero mouse mask decides the form, and the scancode is then not looked at. Masks print
    // as SDL's numbers: 1 left, 2 middle, 4 right, 8 X1, 16 X2.
    std::string what = b.mouse_mask ? (b.drag ? "drag:" : "mouse:") + std::to_string(b.mouse_mask)
                                    : std::string("key:") + SDL_GetScancodeName(SDL_Scancode(b.scancode));
    std::snprintf(text, sizeof text, "%c %s 0x%X%s", b.classic ? 'C' : 'R', what.c_str(), b.bits,
                  b.shake ? " shake" : "");
    return text;
}

// Keeps the order of the list, so comparing the result also checks that bindings appear in the
// order the text names them.
std::vector<std::string> described() {
    std::vector<std::string> out;
    for (const Binding& b : bindings) out.push_back(describe(b));
    return out;
}

// Settings as the default keys leave them, so each case starts the same.
void reset_settings() {
    bindings.clear();
    keys_input = 0;
    // Loading the default keys turns this on, so starting from false lets a test see that their
    // Face Buttons line was really applied.
    face_by_label = false;
    dead_zone = 0.15f;
}

// The classic field is the expected return value of parse_keys: whether the text had a Classic
// section header, even one without entries.
struct ParseCase {
    const char* label;
    std::string text;
    std::vector<std::string> bindings;
    std::string log;
    bool classic;
};

// GoogleTest finds this by the argument's namespace and prints the label for a failing row instead
// of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// Only the tail of an error line; the rows put "video: k.txt:" and the line number in front. This
// and kNotClassic are built at start-up in order of definition, so both must stay above the table
// that uses them.
const std::string kNotRemote =
    "not a Remote button (A B Up Down Left Right Plus Minus 1 2 Shake Raise; the Nunchuk's C Z Stick "
    "Up/Down/Left/Right Walk)\n";
const std::string kNotClassic =
    "not a Classic Controller button (A B X Y L R ZL ZR Plus Minus Home Up Down Left Right, Left Stick Up..., "
    "Right Stick Up...) or setting (Input, Face Buttons, Dead Zone)\n";

const ParseCase kParseCases[] = {
    {"remote entries, any case, CRLF", "a = Return, Mouse Left\r\nSHAKE = space\r\n  Raise Alt = Drag Left  \r\n",
     {"R key:Return 0x800", "R mouse:1 0x800", "R key:Space 0x0 shake", "R drag:1 0x2000000"}, "", false},
    {"empty items and an empty list", "Up = W,, ,Up,\nDown =\n", {"R key:W 0x8", "R key:Up 0x8"}, "", false},
    {"unknown key skips only its item", "B = Backspace, Nokey, Mouse Nowhere, Mouse X2",
     {"R key:Backspace 0x400", "R mouse:16 0x400"},
     "video: k.txt:1: no key named \"Nokey\"\nvideo: k.txt:1: no key named \"Mouse Nowhere\"\n", false},
    {"no = is not a button", "# comment\n\nA Return\n", {}, "video: k.txt:3: " + kNotRemote, false},
    {"unknown remote name", "Jump = Space\n", {}, "video: k.txt:1: " + kNotRemote, false},
    {"unknown section reads as remote", "[Classic]\n[Nunchuk]\nC = C\nX = K\n", {"R key:C 0x4000"},
     "video: k.txt:2: no section [Nunchuk] ([Wii Remote], [Classic Controller])\nvideo: k.txt:4: " + kNotRemote,
     true},
    {"classic section, lower-case header", "[ classic controller ]\nLeft Stick Up = W\nzl = F\nHome\n",
     {"C key:W 0x10000", "C key:F 0x80"}, "video: k.txt:4: " + kNotClassic, true},
    {"header without ]", "[Classic\nRight Stick Right = L", {"C key:L 0x800000"}, "", true},
    {"remote header switches back", "[Classic]\nA = Space\n[Remote]\nA = Space\n",
     {"C key:Space 0x10", "R key:Space 0x800"}, "", true},
    {"bad settings keep their values", "[Classic]\nInput = Joystick\nFace Buttons = Shape\n", {},
     "video: k.txt:2: Input is Auto, Pad or Keyboard\nvideo: k.txt:3: Face Buttons is Position or Label\n", true},
    {"settings are no remote buttons", "Input = Pad\n", {}, "video: k.txt:1: " + kNotRemote, false},
    {"drag takes only Left, Right and Middle", "B = Drag X1, Drag X2, Mouse X1, Drag Middle",
     {"R mouse:8 0x400", "R drag:2 0x400"},
     "video: k.txt:1: no key named \"Drag X1\"\nvideo: k.txt:1: no key named \"Drag X2\"\n", false},
};

class KeysParse : public testing::TestWithParam<ParseCase> {};

TEST_P(KeysParse, BindingsAndMessages) {
    const ParseCase& c = GetParam();
    reset_settings();
    // Capturing starts right before the call and ends with GetCapturedStderr; GoogleTest allows
    // one capture at a time, so each start needs its matching end.
    testing::internal::CaptureStderr();
    bool classic = parse_keys(c.text, "k.txt", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_EQ(described(), c.bindings);
    EXPECT_EQ(classic, c.classic);
    // Holds for every row because none sets a valid Input or Face Buttons value: "Joystick" and
    // "Shape" are reported and leave the settings at their reset values.
    EXPECT_EQ(keys_input, 0);
    EXPECT_FALSE(face_by_label);
}

// Cases are named by index because the labels hold spaces and punctuation, which GoogleTest names
// may not. The "Table" prefix also keeps this suite apart from the plain KeysParse tests below.
INSTANTIATE_TEST_SUITE_P(Table, KeysParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::to_string(info.index); });

struct SettingCase {
    std::string lines;
    int32_t input;
    bool by_label;
    float dead_zone;
};

// The dead zone is held between 0 and 0.9, so -1 gives 0 and 2 gives 0.9. A leading number is
// enough, as in "0.25 of travel". Text without one gives 0 and does not keep the earlier 0.15.
TEST(KeysSettings, ValuesAndClamps) {
    const SettingCase cases[] = {
        {"Input = pad\nFace Buttons = LABEL\nDead Zone = 0.3", 1, true, 0.3f},
        {"Input = Keyboard\nFace Buttons = Position\nDead Zone = -1", 2, false, 0.0f},
        {"Input=auto\nDead Zone = 2", 0, false, 0.9f},
        {"Dead Zone = wide", 0, false, 0.0f},
        {"Dead Zone = 0.25 of travel", 0, false, 0.25f},
        {"Dead Zone = nan", 0, false, 0.0f},
        // Only a decimal number counts: no infinities, no hexadecimal.
        {"Dead Zone = inf", 0, false, 0.0f},
        {"Dead Zone = Infinity", 0, false, 0.0f},
        {"Dead Zone = 0x1p-1", 0, false, 0.0f},
        {"Dead Zone = 0X.E", 0, false, 0.0f},
        {"Dead Zone = .5", 0, false, 0.5f},
        {"Dead Zone = +0.2", 0, false, 0.2f},
        {"Dead Zone = -.5", 0, false, 0.0f},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.lines);
        // Needed for each row: several name no Input or Face Buttons and expect the reset values,
        // which an earlier row would otherwise have changed.
        reset_settings();
        // The header comes first because these settings count only in the Classic section; without
        // it they would be reported as unknown Remote buttons.
        parse_keys("[Classic Controller]\n" + c.lines + "\n", "k.txt", true);
        EXPECT_EQ(keys_input, c.input);
        EXPECT_EQ(face_by_label, c.by_label);
        EXPECT_FLOAT_EQ(dead_zone, c.dead_zone);
    }
}

// With the last argument false, Remote lines are passed over unchecked: "A = Return" binds nothing
// and the unknown "Jump" logs nothing, while the Classic section is read as usual.
TEST(KeysParse, RemoteEntriesSkippedWhenNotAsked) {
    reset_settings();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(parse_keys("A = Return\nJump = X\n[Classic]\nA = Space\n", "k.txt", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(described(), std::vector<std::string>{"C key:Space 0x10"});
}

TEST(KeysParse, Trim) {
    EXPECT_EQ(trim(" \t a b \r\t "), "a b");
    EXPECT_EQ(trim(" \r\t"), "");
    EXPECT_EQ(trim("x"), "x");
}

// The default text: what a missing file turns into.
std::vector<std::string> default_bindings() {
    // This replaces the global bindings, so a caller must copy what load_keys produced with
    // described() before calling here; otherwise it would compare the defaults with themselves.
    reset_settings();
    parse_keys(k_default_keys, "(the default keys)", true);
    return described();
}

TEST(KeysLoad, MissingFileWritesTheDefaultsByteForByte) {
    std::string dir = test_dir("keys_missing");
    std::string path = dir + "/keys.txt";
    reset_settings();
    testing::internal::CaptureStderr();
    load_keys(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "video: wrote the default keys to " + path + "\n");
    std::string written = read_file(path);
    EXPECT_EQ(written, k_default_keys);
    // Spot checks of the text against the file format: line feeds only, a final line feed.
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.substr(0, 22), "# kestrun's keys: each");
    EXPECT_EQ(written.substr(written.size() - 20), "Right Stick Right =\n");
    // This count, like the 42 bindings below, belongs to the default text and has to change along
    // with it.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 55);
    EXPECT_EQ(keys_input, 0);
    EXPECT_TRUE(face_by_label);
    EXPECT_FLOAT_EQ(dead_zone, 0.15f);
    std::vector<std::string> loaded = described();
    EXPECT_EQ(loaded, default_bindings());
    // The 42 are 19 for the Remote and 23 for the Classic Controller; later tests count the 23
    // alone.
    EXPECT_EQ(loaded.size(), 42u);
    EXPECT_EQ(loaded.front(), "R key:Return 0x800");
    // The text ends with "Right Stick Right =", an empty list that adds no binding, so the last
    // one comes from an earlier line.
    EXPECT_EQ(loaded.back(), "C key:D 0x80000");

    // The second load reads the file it wrote and logs nothing.
    testing::internal::CaptureStderr();
    // The list must come out equal, not twice as long: load_keys replaces the bindings and does
    // not add to them.
    load_keys(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(described(), loaded);
}

// A --face of 0 or 1 overrides the file in both directions, and -1 leaves the choice to it. In the
// third row the file says Label, yet 0 makes it position.
TEST(KeysLoad, TheCommandLinesFaceMappingWinsOverTheFiles) {
    std::string path = test_dir("keys_face") + "/keys.txt";
    struct Case {
        const char* file;
        int face;  // --face: -1 not given, 0 position, 1 label
        bool by_label;
    } cases[] = {
        {"[Classic Controller]\nFace Buttons = Label\n", -1, true},
        {"[Classic Controller]\nFace Buttons = Position\n", -1, false},
        {"[Classic Controller]\nFace Buttons = Label\n", 0, false},
        {"[Classic Controller]\nFace Buttons = Position\n", 1, true},
    };
    for (const Case& c : cases) {
        write_file(path, c.file);
        reset_settings();
        VideoOptions options;
        options.face = c.face;
        // Has to come before load_keys, which takes the command line's choice into account while
        // loading.
        video_configure(options);
        load_keys(path);
        EXPECT_EQ(face_by_label, c.by_label) << c.file << " with --face " << c.face;
    }
    // The options are global; a face choice left behind would override the file in the tests that
    // follow.
    video_configure(VideoOptions{});
}

// The folder "missing" does not exist, so the default file cannot be created. The log stays empty
// because the "wrote the default keys" line belongs to a successful write, and the bindings come
// from the built-in text instead.
TEST(KeysLoad, UnwritableFolderStillUsesTheDefaults) {
    reset_settings();
    testing::internal::CaptureStderr();
    load_keys(test_dir("keys_nofolder") + "/missing/keys.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> got = described();
    EXPECT_EQ(got, default_bindings());
}

TEST(KeysLoad, AFolderIsAFileThatCannotBeOpened) {
    std::string path = test_dir("keys_folder") + "/keys.txt";
    // A folder under the file's own name makes both reading and writing fail, though the path
    // exists; the last check makes sure it was not replaced by a file.
    std::filesystem::create_directory(path);
    reset_settings();
    testing::internal::CaptureStderr();
    load_keys(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> got = described();
    EXPECT_EQ(got, default_bindings());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A Windows editor saves UTF-8 with a byte-order mark before the first line.
TEST(KeysLoad, AByteOrderMarkIsNoPartOfTheFirstLine) {
    std::string path = test_dir("keys_bom") + "/keys.txt";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string file;
        std::vector<std::string> bindings;
        float dead_zone;
        std::string log;
    } cases[] = {
        {bom + "A = K\r\n[Classic]\r\nB = C\r\n", {"R key:K 0x800", "C key:C 0x40"}, 0.4f, ""},
        {bom + "[Classic Controller]\nDead Zone = 0.5\nX = K\n", {"C key:K 0x8"}, 0.5f, ""},
        // Only at the very start: anywhere else it is text of its line.
        {"[Classic]\n" + bom + "X = K\n", {}, 0.4f, "video: " + path + ":2: " + kNotClassic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path, c.file);
        reset_settings();
        // Differs from the 0.15 of the default keys, so the rows expecting 0.4 also show that a
        // file with a Classic section does not pull in the default one.
        dead_zone = 0.4f;
        testing::internal::CaptureStderr();
        load_keys(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(described(), c.bindings);
        EXPECT_FLOAT_EQ(dead_zone, c.dead_zone);
    }
}

TEST(KeysLoad, FileWithoutClassicPartGetsTheDefaultOne) {
    std::string path = test_dir("keys_remote_only") + "/keys.txt";
    write_file(path, "[Wii Remote]\r\nA = K\r\n");
    // Settings the default part must set again.
    reset_settings();
    // Neither value matches the defaults, so 0 and 0.15 at the end can only come from the default
    // Classic part being read.
    keys_input = 2;
    dead_zone = 0.5f;
    bindings.push_back(Binding{});  // a stale binding from an earlier load
    testing::internal::CaptureStderr();
    load_keys(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> got = described();
    // Stops the test here when the list is empty, since front() on an empty vector is undefined.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "R key:K 0x800");
    int remote = 0;
    // The first letter of a description is R or C, so the comparison adds 1 for each Remote
    // binding.
    for (const std::string& b : got) remote += b[0] == 'R';
    EXPECT_EQ(remote, 1);
    // One binding from the file and the 23 default Classic ones: the default Remote entries are
    // not mixed in, and the stale binding is gone.
    EXPECT_EQ(got.size(), 1 + 23u);
    EXPECT_EQ(keys_input, 0);
    EXPECT_TRUE(face_by_label);
    EXPECT_FLOAT_EQ(dead_zone, 0.15f);
}

// An existing empty file is not treated as a missing one: the Remote gets no bindings, and only
// the Classic part, which has no header here, is filled in from the defaults.
TEST(KeysLoad, EmptyFileHasNoRemoteBindings) {
    std::string path = test_dir("keys_empty") + "/keys.txt";
    write_file(path, "");
    reset_settings();
    load_keys(path);
    for (const Binding& b : bindings) EXPECT_TRUE(b.classic);
    EXPECT_EQ(bindings.size(), 23u);
}

// The Classic header alone keeps the default part out, even with a single entry below it. Settings
// the file does not name then keep whatever values they had before the load, here 1 and 0.4 and
// not the defaults' 0 and 0.15.
TEST(KeysLoad, SettingsPersistWhenTheFileSetsNone) {
    std::string path = test_dir("keys_persist") + "/keys.txt";
    write_file(path, "[Classic]\nA = Space\n");
    reset_settings();
    keys_input = 1;
    face_by_label = true;
    dead_zone = 0.4f;
    load_keys(path);
    EXPECT_EQ(described(), std::vector<std::string>{"C key:Space 0x10"});
    EXPECT_EQ(keys_input, 1);
    EXPECT_TRUE(face_by_label);
    EXPECT_FLOAT_EQ(dead_zone, 0.4f);
}

}  // namespace
