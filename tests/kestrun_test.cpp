// kestrun_main: the settings merge and option parsing in-process, and the
// command line, its errors and the start order through the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "launcher/kestrun.h"
#include "launcher/kestrun_args.h"
#include "runtime/core.h"
#include "tests/disc_fixture.h"
#include "tests/test_support.h"

namespace {

using Args = std::vector<std::string>;

// Checks how the program turns a settings file and a command line into options, and what the
// executable prints and returns for them. The first tests call kestrun_merge_settings and
// kestrun_parse_options directly: file settings become arguments placed between the disc folder
// and the command line, so the command line can override the file. The later ones run the
// executable through run_plumbrook, mostly on a folder from game_root, and compare exit code,
// stderr and the folders made. Option errors end with 2 and failed starts with 1, so the code
// tells how far a run came.
Args concat(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- settings file into arguments ----

TEST(KestrunSettings, IniPathIsTheDefaultOrTheWordAfterTheLastIni) {
    // The last --ini that has a word after it decides: with a.ini followed by a bare --ini at the
    // end, a.ini stays. Without one the path is the disc folder with /../plumbrook.ini appended as
    // text, not simplified.
    struct Case {
        Args args;
        std::string path;
    } cases[] = {
        {{"p", "/g/disc"}, "/g/disc/../plumbrook.ini"},
        {{"p", "/g/disc", "--no-video"}, "/g/disc/../plumbrook.ini"},
        {{"p", "/g/disc", "--ini", "a.ini", "--scale", "2", "--ini", "b.ini"}, "b.ini"},
        {{"p", "/g/disc", "--ini"}, "/g/disc/../plumbrook.ini"},  // no word after it
        {{"p", "/g/disc", "--ini", "a.ini", "--ini"}, "a.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(kestrun_ini_path(c.args), c.path) << testing::PrintToString(c.args);
}

// The merged list is the program and disc folder, the file's settings in file order, --fullscreen
// unless the file says fullscreen=0, then the command line. The parser lets a later --windowed or
// --scale replace an earlier choice, so this order is what makes the command line win over the
// file and the default.
TEST(KestrunSettings, RecognisedKeysBecomeArgumentsBeforeTheCommandLine) {
    struct Case {
        const char* name;
        std::string ini;
        Args command_line;  // after the disc folder
        Args expected;      // after the disc folder
    } cases[] = {
        {"no file", "", {}, {"--fullscreen"}},
        {"every key, in file order",
         "face=Label\ncard=0\nscale=3\ninput=pad\nvsync=1\naniso=8\naudio=0\naspect=16:9\n"
         "button_icons=PlayStation\nfps_cap=144\n",
         {},
         {"--face", "label", "--no-card", "--scale", "3", "--input", "pad", "--vsync", "--aniso", "8",
          "--no-audio", "--aspect", "16:9", "--button-icons", "playstation", "--fps-cap", "144",
          "--fullscreen"}},
        {"values that inject nothing",
         "card=1\nscale=auto\nscale=AUTO\nscale=0\nvsync=0\nvsync=2\naniso=0\naniso=1\naudio=1\n"
         "fps_cap=0\nfps_cap=Off\nfps_cap=OFF\nfullscreen=1\n",
         {},
         {"--fullscreen"}},
        {"fullscreen 0 drops the default", "fullscreen = 0\n", {"--no-video"}, {"--no-video"}},
        {"comments, sections, lines without =, other keys and other case",
         "#scale=3\n[video]\nscale\nwidth=3\nScale=3\nFACE=label\n", {}, {"--fullscreen"}},
        {"a # after the first character is text", "face=#1\n", {}, {"--face", "#1", "--fullscreen"}},
        {"key and value are trimmed, CRLF too", "  scale \t=\t 2 \r\n\taspect=4:3\r\n", {},
         {"--scale", "2", "--aspect", "4:3", "--fullscreen"}},
        {"the value runs to the end of the line", "aspect=a=b", {}, {"--aspect", "a=b", "--fullscreen"}},
        {"an empty value is still a value", "input=\n", {}, {"--input", "", "--fullscreen"}},
        {"repeated keys inject each time", "scale=3\nscale=4\n", {},
         {"--scale", "3", "--scale", "4", "--fullscreen"}},
        {"the command line comes last", "scale=3\n", {"--scale", "2", "--windowed"},
         {"--scale", "3", "--fullscreen", "--scale", "2", "--windowed"}},
    };
    // Key names are matched by case, so Scale and FACE are ignored, while a value such as Label is
    // lower-cased to label. Values that mean the default, such as aniso=1 or fps_cap=Off, add no
    // argument.
    for (const Case& c : cases) {
        Args got = kestrun_merge_settings(concat({"p", "disc"}, c.command_line), c.ini);
        EXPECT_EQ(got, concat({"p", "disc"}, c.expected)) << c.name;
    }
}

TEST(KestrunSettings, AMissingFileReadsAsEmpty) {
    std::string dir = test_dir("kestrun_read_settings");
    EXPECT_EQ(kestrun_read_settings(dir + "/none.ini"), "");
    write_file(dir + "/plumbrook.ini", "scale=3\n");
    EXPECT_EQ(kestrun_read_settings(dir + "/plumbrook.ini"), "scale=3\n");
    // A folder of that name exists but cannot be read as text, and it has to give the same empty
    // result as a missing file.
    std::filesystem::create_directory(dir + "/folder.ini");
    EXPECT_EQ(kestrun_read_settings(dir + "/folder.ini"), "");
}

// A Windows editor saves UTF-8 with a byte-order mark before the first line.
TEST(KestrunSettings, AByteOrderMarkIsNoPartOfTheFirstKey) {
    std::string path = test_dir("kestrun_settings_bom") + "/plumbrook.ini";
    // The mark is the three bytes EF BB BF. Left in place it would become part of the first word,
    // so scale or fullscreen would not be recognised and #scale would no longer start with #.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string file;
        Args expected;  // after the disc folder
    } cases[] = {
        {bom + "scale=3\r\nvsync=1\r\n", {"--scale", "3", "--vsync", "--fullscreen"}},
        {bom + "fullscreen=0\n", {}},
        {bom + "#scale=3\naspect=4:3\n", {"--aspect", "4:3", "--fullscreen"}},
        // Only at the very start: anywhere else it is text of its line.
        {"vsync=1\n" + bom + "scale=3\n", {"--vsync", "--fullscreen"}},
    };
    for (const Case& c : cases) {
        write_file(path, c.file);
        EXPECT_EQ(kestrun_merge_settings({"p", "disc"}, kestrun_read_settings(path)), concat({"p", "disc"}, c.expected))
            << testing::PrintToString(c.file);
    }
}

// ---- option parsing ----

struct Parsed {
    Args work;  // the options point into it
    KestrunOptions options;
    int rc = -1;
};

// Parses "p /g/disc" + command_line, with the settings text merged first when given.
std::unique_ptr<Parsed> parse(const Args& command_line, const std::string* ini = nullptr) {
    // Held on the heap so that work stays where it is: options such as dump_dir are bare pointers
    // into its strings, and moving a short string would change its address.
    auto p = std::make_unique<Parsed>();
    Args args = concat({"p", "/g/disc"}, command_line);
    // Stored before parsing and left alone afterwards, because the parser is handed this very list
    // and keeps pointers to it.
    p->work = ini ? kestrun_merge_settings(args, *ini) : args;
    p->rc = kestrun_parse_options(p->work, p->options);
    return p;
}

// No settings are merged here, so fullscreen is false: the full-screen default comes from
// kestrun_merge_settings and not from the parser. The value -1 for aspect, language, face and
// input marks an option that was not given, since 0 is a valid choice for each.
TEST(KestrunOptions, DefaultsComeFromTheDiscFolder) {
    auto p = parse({});
    ASSERT_EQ(p->rc, 0);
    const KestrunOptions& o = p->options;
    EXPECT_EQ(o.disc_dir, "/g/disc");
    EXPECT_EQ(o.nand_dir, "/g/disc/../nand");
    EXPECT_EQ(o.fonts_dir, "/g/disc/../fonts");
    EXPECT_EQ(o.card_path, "/g/disc/../saves/MemoryCardA.USA.raw");
    EXPECT_EQ(o.module_path, "/g/disc/../plumbrook.dll");
    EXPECT_TRUE(o.audio);
    EXPECT_EQ(o.watch_seconds, 0);
    EXPECT_EQ(o.sysconf.aspect, -1);
    EXPECT_EQ(o.sysconf.language, -1);
    const VideoOptions& v = o.video;
    EXPECT_TRUE(v.enabled);
    EXPECT_EQ(v.scale, 0);
    EXPECT_EQ(v.frames_ahead, 2);
    EXPECT_EQ(v.dump_dir, nullptr);
    EXPECT_EQ(v.dump_every, 60);
    EXPECT_EQ(v.quit_after, 0);
    EXPECT_FALSE(v.widescreen);
    EXPECT_FALSE(v.fullscreen);
    EXPECT_EQ(v.window_width, 0);
    EXPECT_EQ(v.window_height, 0);
    EXPECT_EQ(v.keys_path, "");
    EXPECT_TRUE(v.extra_shader_lists.empty());
    EXPECT_EQ(v.face, -1);
    EXPECT_EQ(v.button_icons, "auto");
    EXPECT_EQ(v.vsync, 0);
    EXPECT_EQ(v.fps_cap, 0);
    EXPECT_EQ(v.aniso, 1);
    EXPECT_EQ(v.input, -1);
}

// Each row is parsed alone. Numbers are read from the front of the word and the rest is ignored:
// 60fps gives 60, big gives 0. Results are then held to a range, so --aniso 64 and 99999999999999
// give 16, -3 gives 1, and --frames-ahead 0 gives 1. For --quit-after, 0x10 stops after its 0 and
// gives 0, as do inf and the overflowing 1e999.
TEST(KestrunOptions, EachOptionSetsItsField) {
    using Check = std::function<void(const KestrunOptions&)>;
    struct Case {
        Args command_line;
        Check check;
    } cases[] = {
        {{"--nand", "n", "--fonts", "f", "--card", "c"},
         [](auto& o) {
             EXPECT_EQ(o.nand_dir, "n");
             EXPECT_EQ(o.fonts_dir, "f");
             EXPECT_EQ(o.card_path, "c");
         }},
        {{"--no-card"}, [](auto& o) { EXPECT_EQ(o.card_path, ""); }},
        {{"--no-card", "--card", "c"}, [](auto& o) { EXPECT_EQ(o.card_path, "c"); }},
        {{"--ini", "x.ini", "--module", "a.so", "--module", "b.so"},
         [](auto& o) { EXPECT_EQ(o.module_path, "b.so"); }},
        {{"--button-icons", "Xbox"}, [](auto& o) { EXPECT_EQ(o.video.button_icons, "Xbox"); }},
        {{"--vsync"}, [](auto& o) { EXPECT_EQ(o.video.vsync, 1); }},
        {{"--fps-cap", "144"}, [](auto& o) { EXPECT_EQ(o.video.fps_cap, 144); }},
        {{"--fps-cap", "60fps"}, [](auto& o) { EXPECT_EQ(o.video.fps_cap, 60); }},
        {{"--fps-cap", "-5"}, [](auto& o) { EXPECT_EQ(o.video.fps_cap, 0); }},
        {{"--watch", "5"}, [](auto& o) { EXPECT_EQ(o.watch_seconds, 5); }},
        {{"--watch", "-1"}, [](auto& o) { EXPECT_EQ(o.watch_seconds, 0); }},  // negative: off
        {{"--fps-cap", "off"}, [](auto& o) { EXPECT_EQ(o.video.fps_cap, 0); }},
        {{"--aniso", "0"}, [](auto& o) { EXPECT_EQ(o.video.aniso, 1); }},
        {{"--aniso", "-3"}, [](auto& o) { EXPECT_EQ(o.video.aniso, 1); }},
        {{"--aniso", "8"}, [](auto& o) { EXPECT_EQ(o.video.aniso, 8); }},
        {{"--aniso", "64"}, [](auto& o) { EXPECT_EQ(o.video.aniso, 16); }},
        {{"--aniso", "99999999999999"}, [](auto& o) { EXPECT_EQ(o.video.aniso, 16); }},
        {{"--face", "label"}, [](auto& o) { EXPECT_EQ(o.video.face, 1); }},
        {{"--face", "Label"}, [](auto& o) { EXPECT_EQ(o.video.face, 0); }},
        {{"--face", "position"}, [](auto& o) { EXPECT_EQ(o.video.face, 0); }},
        {{"--watch", "5"}, [](auto& o) { EXPECT_EQ(o.watch_seconds, 5); }},
        {{"--no-video", "--no-audio"},
         [](auto& o) {
             EXPECT_FALSE(o.video.enabled);
             EXPECT_FALSE(o.audio);
         }},
        {{"--scale", "3"}, [](auto& o) { EXPECT_EQ(o.video.scale, 3); }},
        {{"--scale", "-1"}, [](auto& o) { EXPECT_EQ(o.video.scale, -1); }},
        {{"--scale", "big"}, [](auto& o) { EXPECT_EQ(o.video.scale, 0); }},
        {{"--scale", " +7"}, [](auto& o) { EXPECT_EQ(o.video.scale, 7); }},
        {{"--frames-ahead", "0"}, [](auto& o) { EXPECT_EQ(o.video.frames_ahead, 1); }},
        {{"--frames-ahead", "4"}, [](auto& o) { EXPECT_EQ(o.video.frames_ahead, 4); }},
        {{"--dump", "frames", "--dump-every", "30"},
         [](auto& o) {
             ASSERT_NE(o.video.dump_dir, nullptr);
             EXPECT_STREQ(o.video.dump_dir, "frames");
             EXPECT_EQ(o.video.dump_every, 30);
         }},
        {{"--dump-every", "-4"}, [](auto& o) { EXPECT_EQ(o.video.dump_every, 1); }},
        {{"--quit-after", "0.25"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 0.25); }},
        {{"--quit-after", "1.5s"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 1.5); }},
        {{"--quit-after", "2e1"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 20.0); }},
        {{"--quit-after", "0x10"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 0.0); }},
        {{"--quit-after", "inf"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 0.0); }},
        {{"--quit-after", "1e999"}, [](auto& o) { EXPECT_EQ(o.video.quit_after, 0.0); }},
        {{"--aspect", "16:9"}, [](auto& o) { EXPECT_EQ(o.sysconf.aspect, 1); }},
        {{"--aspect", "16:9", "--aspect", "4:3"}, [](auto& o) { EXPECT_EQ(o.sysconf.aspect, 0); }},
        {{"--fullscreen"}, [](auto& o) { EXPECT_TRUE(o.video.fullscreen); }},
        {{"--fullscreen", "--windowed"}, [](auto& o) { EXPECT_FALSE(o.video.fullscreen); }},
        {{"--keys", "k.txt"}, [](auto& o) { EXPECT_EQ(o.video.keys_path, "k.txt"); }},
        {{"--shader-list", "a.txt", "--shader-list", "b.txt"},
         [](auto& o) { EXPECT_EQ(o.video.extra_shader_lists, (Args{"a.txt", "b.txt"})); }},
        {{"--input", "auto"}, [](auto& o) { EXPECT_EQ(o.video.input, 0); }},
        {{"--input", "pad"}, [](auto& o) { EXPECT_EQ(o.video.input, 1); }},
        {{"--input", "keyboard"}, [](auto& o) { EXPECT_EQ(o.video.input, 2); }},
        {{"--window", "64x48"},
         [](auto& o) {
             // The smallest window accepted; OptionErrorsEndBeforeTheModuleLoads has 63 wide and
             // 47 high refused.
             EXPECT_EQ(o.video.window_width, 64);
             EXPECT_EQ(o.video.window_height, 48);
         }},
        {{"--window", "1280x720+0"},
         [](auto& o) {
             EXPECT_EQ(o.video.window_width, 1280);
             EXPECT_EQ(o.video.window_height, 720);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command_line));
        auto p = parse(c.command_line);
        ASSERT_EQ(p->rc, 0);
        c.check(p->options);
    }
}

TEST(KestrunOptions, EveryLanguageHasItsIndex) {
    // The position in this list is the value stored in sysconf.language, from ja as 0 to nl as 6;
    // it differs from the order in the usage text and in the error message.
    const char* names[] = {"ja", "en", "de", "fr", "es", "it", "nl"};
    for (int i = 0; i < 7; ++i) {
        auto p = parse({"--language", names[i]});
        ASSERT_EQ(p->rc, 0) << names[i];
        EXPECT_EQ(p->options.sysconf.language, i) << names[i];
    }
}

// The parser returns 2, which is also the executable's exit code for this error, and leaves -2 in
// the field, apart from -1 for not given.
TEST(KestrunOptions, BadInputIsMinusTwoAndAnError) {
    testing::internal::CaptureStderr();
    auto p = parse({"--input", "joystick"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrun: --input is auto, pad or keyboard\n");
    EXPECT_EQ(p->rc, 2);
    EXPECT_EQ(p->options.video.input, -2);
}

// Follows a setting the whole way, from file text through the merge to the option field. Passing
// the address of c.ini, even for an empty text, is what turns the merge and its --fullscreen
// default on.
TEST(KestrunOptions, SettingsFileAndCommandLineTogether) {
    using Check = std::function<void(const VideoOptions&)>;
    struct Case {
        const char* name;
        std::string ini;
        Args command_line;
        Check check;
    } cases[] = {
        {"full screen by default", "", {}, [](auto& v) { EXPECT_TRUE(v.fullscreen); }},
        {"--windowed wins", "", {"--windowed"}, [](auto& v) { EXPECT_FALSE(v.fullscreen); }},
        {"fullscreen=0 starts windowed", "fullscreen=0\n", {}, [](auto& v) { EXPECT_FALSE(v.fullscreen); }},
        {"--fullscreen over fullscreen=0", "fullscreen=0\n", {"--fullscreen"},
         [](auto& v) { EXPECT_TRUE(v.fullscreen); }},
        {"scale from the file", "scale=3\n", {}, [](auto& v) { EXPECT_EQ(v.scale, 3); }},
        {"--scale over the file", "scale=3\n", {"--scale", "2"}, [](auto& v) { EXPECT_EQ(v.scale, 2); }},
        {"scale auto", "scale = AUTO\n", {}, [](auto& v) { EXPECT_EQ(v.scale, 0); }},
        {"fps_cap Off", "fps_cap=Off\n", {}, [](auto& v) { EXPECT_EQ(v.fps_cap, 0); }},
        {"fps_cap 144", "fps_cap=144\n", {}, [](auto& v) { EXPECT_EQ(v.fps_cap, 144); }},
        {"--fps-cap -5 over the file", "fps_cap=144\n", {"--fps-cap", "-5"},
         [](auto& v) { EXPECT_EQ(v.fps_cap, 0); }},
        {"aniso 64 from the file", "aniso=64\n", {}, [](auto& v) { EXPECT_EQ(v.aniso, 16); }},
        {"face and icons lower-cased", "face=LABEL\nbutton_icons=Switch\n", {},
         [](auto& v) {
             EXPECT_EQ(v.face, 1);
             EXPECT_EQ(v.button_icons, "switch");
         }},
        {"vsync and input", "vsync=1\ninput=keyboard\n", {},
         [](auto& v) {
             EXPECT_EQ(v.vsync, 1);
             EXPECT_EQ(v.input, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parse(c.command_line, &c.ini);
        ASSERT_EQ(p->rc, 0);
        c.check(p->options.video);
    }
    // card=0 turns into --no-card ahead of --card c, so the command line's path stands; audio and
    // aspect have no rival and keep the file's values.
    std::string ini = "card=0\naudio=0\naspect=4:3\n";
    auto p = parse({"--card", "c"}, &ini);
    ASSERT_EQ(p->rc, 0);
    EXPECT_EQ(p->options.card_path, "c");
    EXPECT_FALSE(p->options.audio);
    EXPECT_EQ(p->options.sysconf.aspect, 0);
}

TEST(KestrunOptions, SymbolsLoadDuringParsing) {
    std::string dir = test_dir("kestrun_symbols");
    // The address is hexadecimal without a prefix. 0x81234504 lies 4 bytes past the start and
    // within the symbol's size, hence the +0x4. rt_name finds it because the parser loads the
    // table while reading --symbols.
    write_file(dir + "/symbols.tsv",
               "address\tsize\tkind\ttype\tx\tmangled\tname\n"
               "81234500\t32\tf\t2\tx\tmangled\tkestrun_probe\n");
    auto p = parse({"--symbols", dir + "/symbols.tsv"});
    ASSERT_EQ(p->rc, 0);
    EXPECT_EQ(rt_name(0x81234504), "kestrun_probe+0x4");
}

TEST(KestrunOptions, MmioLogTurnsOnTheRegisterLog) {
    g_mmio_log = false;
    auto p = parse({"--mmio-log"});
    // Copied and reset before the first check, so a failed ASSERT cannot leave the global log on
    // for later tests.
    bool on = g_mmio_log;
    g_mmio_log = false;
    ASSERT_EQ(p->rc, 0);
    EXPECT_TRUE(on);
}

// ---- the real executable ----

const char kUsage[] =
    "usage: kestrun EXTRACT_DIR [--nand DIR] [--fonts DIR] [--symbols symbols.tsv] [--mmio-log] [--watch SECONDS]\n"
    "                            [--no-video] [--no-audio] [--scale N] [--frames-ahead N] [--dump DIR] [--dump-every N] [--quit-after SECONDS]\n"
    "                            [--aspect 16:9|4:3] [--language en|fr|es|de|it|nl|ja] [--fullscreen|--windowed] [--window WxH] [--keys FILE]\n"
    "                            [--input auto|pad|keyboard] [--button-icons auto|xbox|playstation|switch|original]\n";

// A game folder with an empty disc folder in it.
// A game folder with a bootable disc whose entry is the thread module's main
// function, which idles until the runtime ends the process.
std::string game_root(const std::string& name) {
    std::string root = test_dir(name);
    // The disc holds a header, an empty file table and a program of 0x100 zero bytes at
    // 0x80004000, which is also its entry; the start tests look for that address in the log. No
    // module is placed in the folder, so a test that is to start names one with --module or copies
    // it in.
    write_disc(root + "/disc", boot_header({}), fst_table({}),
               {{"sys/main.dol", small_dol(0x80004000, std::string(0x100, '\0'), 0x80004000)}});
    return root;
}

// Without arguments the executable is the launcher front; kestrun_main itself
// still answers a missing disc folder with its usage, before touching anything.
TEST(KestrunMain, WithoutADiscFolderPrintsTheUsage) {
    char program[] = "plumbrook";
    char* argv[] = {program, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = kestrun_main(1, argv);
    std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(err, kUsage);
    EXPECT_EQ(out, "");
}

// The folder has no module and none is named, so a run that got past the options would end with 1,
// as AModuleThatCannotBeLoadedEndsWithCodeOne shows. Code 2 with exactly one message therefore
// proves that parsing stopped at the first error. An option lacking its value is reported as
// unknown, and a repeated option is checked at each occurrence, as en followed by xx shows.
TEST(KestrunMain, OptionErrorsEndBeforeTheModuleLoads) {
    const char* window = "kestrun: --window is WIDTHxHEIGHT\n";
    const char* language = "kestrun: --language is one of en fr es de it nl ja\n";
    struct Case {
        Args command_line;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "kestrun: unknown option --bogus\n"},
        {{"--bogus", "x"}, "kestrun: unknown option --bogus\n"},
        {{"--nand"}, "kestrun: unknown option --nand\n"},
        {{"--no-video", "--quit-after"}, "kestrun: unknown option --quit-after\n"},
        {{"--window"}, "kestrun: unknown option --window\n"},
        {{"--bogus", "--window", "1"}, "kestrun: unknown option --bogus\n"},
        {{"--window", "63x480"}, window},
        {{"--window", "640"}, window},
        {{"--window", "64x47"}, window},
        {{"--window", "x480"}, window},
        {{"--window", "640X480"}, window},
        {{"--language", "xx"}, language},
        {{"--language", "EN"}, language},
        {{"--language", "en", "--language", "xx"}, language},
        {{"--aspect", "16:10"}, "kestrun: --aspect is 16:9 or 4:3\n"},
        {{"--input", "joystick"}, "kestrun: --input is auto, pad or keyboard\n"},
    };
    std::string disc = game_root("kestrun_errors") + "/disc";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.command_line));
        RunResult r = run_plumbrook(concat({disc}, c.command_line));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(KestrunMain, TheSettingsFileIsReadBesideTheDiscOrFromIni) {
    std::string root = game_root("kestrun_ini");
    // The merge passes wide on without judging it, so the parser's complaint is proof that the
    // file was read, with no module needed.
    write_file(root + "/plumbrook.ini", "[video]\naspect = wide\n");
    RunResult r = run_plumbrook({root + "/disc"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "kestrun: --aspect is 16:9 or 4:3\n");

    write_file(root + "/other.ini", "input=joystick\n");
    // The message is about input although plumbrook.ini still holds the bad aspect: the file named
    // by --ini takes its place.
    r = run_plumbrook({root + "/disc", "--ini", root + "/other.ini"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "kestrun: --input is auto, pad or keyboard\n");

    // Saved by a Windows editor: a byte-order mark before the first key.
    write_file(root + "/plumbrook.ini", "\xEF\xBB\xBF" "aspect = wide\r\n");
    r = run_plumbrook({root + "/disc"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "kestrun: --aspect is 16:9 or 4:3\n");
}

// The loader's message, then the host's reason on a line of its own.
void expect_load_failure(const RunResult& r, const std::string& path) {
    EXPECT_EQ(r.exit_code, 1);
    // The error number and the reason depend on the host, so only the fixed parts are compared:
    // the first line starts with head and ends with a closing bracket, and more than a bare
    // newline follows it.
    std::string head = "tovrik: cannot load the game module " + path + " (error ";
    size_t eol = r.err.find('\n');
    // Without a newline, eol + 1 would wrap to 0 and rest would be the whole text, so this check
    // is fatal.
    ASSERT_NE(eol, std::string::npos) << r.err;
    std::string first = r.err.substr(0, eol), rest = r.err.substr(eol + 1);
    EXPECT_EQ(first.rfind(head, 0), 0u) << r.err;
    EXPECT_EQ(first.back(), ')') << r.err;
    EXPECT_GT(rest.size(), 1u) << r.err;
}

// The path is printed as built, with disc/.. left in it. In the second run TEST_MODULE comes first
// and is passed over: the last --module counts and there is no falling back to an earlier one.
TEST(KestrunMain, AModuleThatCannotBeLoadedEndsWithCodeOne) {
    std::string root = game_root("kestrun_no_module");
    std::string disc = root + "/disc";
    expect_load_failure(run_plumbrook({disc, "--no-video", "--quit-after", "0.05"}),
                        disc + "/../plumbrook.dll");
    std::string missing = root + "/missing.so";
    expect_load_failure(run_plumbrook({disc, "--module", TEST_MODULE, "--module", missing}), missing);
}

// The missing module named first does no harm, as the last --module counts. The guest itself idles
// on, so the exit with 0 comes from --quit-after. The cache folder is made beside the disc folder
// during the start.
TEST(KestrunMain, StartsAndQuitsAfterTheGivenTime) {
    std::string root = game_root("kestrun_start");
    std::string missing = root + "/missing.so";
    RunResult r = run_plumbrook(
        {root + "/disc", "--module", missing, "--module", THREAD_MODULE, "--no-video", "--quit-after", "0.2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kestrun: game layer Plumbrook\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kestrun: Plumbrook, entry 80004000\n"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(root + "/cache"));
}

// Some diagnostic switches are read as the program loads, before main runs:
// the environment is readable then too.
TEST(KestrunMain, StartsWithTheSwitchesReadAtLoadSet) {
    std::string root = game_root("kestrun_switches");
    // The second argument adds environment variables for the child, which have to be there before
    // the process starts to be seen at load.
    RunResult r = run_plumbrook({root + "/disc", "--module", THREAD_MODULE, "--no-video", "--quit-after", "0.2"},
                                {"TOVRIK_PERF=1", "TOVRIK_EFBDUMP=1", "TOVRIK_EFBDUMP_EVERY=1", "TOVRIK_AUDIODBG=1",
                                 "TOVRIK_DSPDBG=1", "TOVRIK_SIDBG=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kestrun: Plumbrook, entry 80004000\n"), std::string::npos) << r.err;
}

// "disc/../x" names the disc folder's sibling as written, even when the disc
// folder is a link into another tree.
TEST(KestrunMain, DefaultPathsAreSiblingsOfTheDiscFolderAsGiven) {
    // The link named disc in the game folder leads into the other tree. If the system resolved
    // disc/.., it would end in root, so the default paths have to be worked out from the text;
    // cache appearing under game and not under root shows it.
    std::string root = game_root("kestrun_link_target");
    std::string game = test_dir("kestrun_link_game");
    std::filesystem::create_directory_symlink(root + "/disc", game + "/disc");
    // Copied under the default name, so this run also finds its module without --module.
    std::filesystem::copy_file(THREAD_MODULE, game + "/plumbrook.dll");
    RunResult r = run_plumbrook({game + "/disc", "--no-video", "--quit-after", "0.05"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(game + "/cache"));
    EXPECT_FALSE(std::filesystem::exists(root + "/cache"));

    write_file(game + "/plumbrook.ini", "aspect = wide\n");
    r = run_plumbrook({game + "/disc", "--no-video", "--quit-after", "0.05"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "kestrun: --aspect is 16:9 or 4:3\n");
}

TEST(KestrunMain, AFailedStartCreatesNoFolder) {
    std::string root = test_dir("kestrun_typo");
    // No --quit-after is needed because the run ends on the missing disc. With THREAD_MODULE
    // given, the disc is the one thing wrong; the disc folder, cache and nand must not be made
    // before a disc has been found.
    RunResult r = run_plumbrook({root + "/typo", "--module", THREAD_MODULE, "--no-video"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("tovrik: " + root + "/typo: no sys/boot.bin and sys/fst.bin\n", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(root + "/typo"));
    EXPECT_FALSE(std::filesystem::exists(root + "/cache"));
    EXPECT_FALSE(std::filesystem::exists(root + "/nand"));
}

TEST(KestrunMain, EveryOptionIsAcceptedByTheExecutable) {
    std::string root = game_root("kestrun_accepted");
    // This file lies at the default place, so its settings are merged in front of each row's
    // options too, and the rows repeat some of them with other values.
    write_file(root + "/plumbrook.ini",
               "[video]\nface=label\ncard=0\nscale=3\ninput=pad\nvsync=1\naniso=8\naudio=0\naspect=4:3\n"
               "fullscreen=0\nbutton_icons=xbox\nfps_cap=144\n");
    // Only acceptance is tested: values out of range such as --frames-ahead 0 are adjusted, and a
    // symbols file that does not exist is no error. The values in effect are checked in
    // EachOptionSetsItsField.
    Args cases[] = {
        {"--window", "64x48"},
        {"--language", "en", "--language", "nl"},
        {"--aspect", "16:9", "--input", "keyboard"},
        {"--nand", "n", "--fonts", "f", "--card", "c", "--no-card", "--keys", "k", "--shader-list", "s",
         "--dump", "d", "--dump-every", "0", "--frames-ahead", "0", "--scale", "2", "--watch", "0",
         "--fps-cap", "-5", "--aniso", "64", "--face", "position", "--button-icons", "original", "--vsync",
         "--fullscreen", "--windowed", "--no-audio", "--mmio-log", "--symbols", root + "/none.tsv",
         "--ini", root + "/plumbrook.ini"},
    };
    for (const Args& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        RunResult r = run_plumbrook(
            concat({root + "/disc", "--module", THREAD_MODULE, "--no-video", "--quit-after", "0.05"}, c));
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

}  // namespace

namespace {

// --watch: while the guest runs, the watchdog reports the running thread, the
// decrementer and the other threads at each interval.
TEST(KestrunMain, WatchReportsTheRunningGuestThread) {
    std::string root = game_root("kestrun_watch");
    // One report falls into the run: the interval is 1 second and the run ends after 1.5. The
    // pattern leaves open what varies from run to run, such as the pending bit, the link register
    // and the ticks, and fixes the thread, its msr and the count of threads.
    RunResult r = run_plumbrook(
        {root + "/disc", "--module", THREAD_MODULE, "--no-video", "--watch", "1", "--quit-after", "1.5"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The idling main thread carries its own context at 0x80100000, with interrupts enabled.
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("watch: thread 80100000, msr 0000A032, pending [01], 0 interrupt\\(s\\) deep, 1 threads\n"
                          "  lr  [0-9A-F]{8}  [^\n]*\n"
                          "  decrementer idle, due in -?[0-9]+ ticks; external pending 0\n")))
        << r.err;
    // Without --watch there is no report.
    r = run_plumbrook({root + "/disc", "--module", THREAD_MODULE, "--no-video", "--quit-after", "0.3"});
    EXPECT_EQ(r.err.find("watch:"), std::string::npos) << r.err;
}

}  // namespace
