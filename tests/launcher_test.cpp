// The launcher front through the real executable, copied into a program folder
// of its own with the real interpreter (under Wine the python bridge), and
// either the shipped setup step or a small setup script that prints what a
// case needs; and the crash report, in children of this test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launch.h"
#include "runtime/core_path.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// A program folder as the install lays it out.
struct ProgramFolder {
    // data is a path and nothing more at first: the constructor makes no such folder, so the first
    // run starts without it.
    std::string dir, data;

    explicit ProgramFolder(const std::string& name, const std::string& data_name = "data") {
        dir = test_dir(name);
        test_program_folder(dir);
        data = dir + "/" + data_name;
    }
    // Replaces the setup step with a script of the test's own.
    void setup_script(const std::string& python) const { write_file(dir + "/fk/setup.py", python); }

    RunResult run(const Args& args, const Args& env = {}, bool stdout_closed = false,
                  const std::string& cwd = "") const {
        return run_program(dir + "/" + k_exe_name, args, env, 120, stdout_closed, "", cwd);
    }
    RunResult prepare(const Args& extra = {}) const {
        Args args{"--prepare", "--data", data};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }
};

const char kFailed[] = "Setup failed. See setup.log in the data folder.";
const char kNotBuilt[] = "The game is not built yet. Open \"Plumbrook Launcher\" and choose your disc.";
// No display for a dialog: the player is told on standard error.
const Args kHeadless{"DISPLAY=", "SDL_VIDEO_DRIVER=offscreen"};

// Text as a regular expression matching just it.
std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// A fault's code as the crash report writes it.
std::string code_text(unsigned code) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", code);
    return text;
}

}  // namespace

// ---- the shipped setup step on the demo title ----

TEST(LauncherPrepare, BuildsTheDemoTitleOnceAndThenReportsItBuilt) {
    // Nothing a folder name holds reaches a shell.
    ProgramFolder p("launcher_prepare", k_test_host.odd_name);
    EXPECT_EQ(p.run({"--check", "--data", p.data}).exit_code, 3);

    RunResult r = p.prepare();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "progress 0.000 Starting\n"
              "progress 0.000 Building the disc\n"
              "progress 0.100 Building the disc\n"
              "progress 0.600 Building the disc\n"
              "progress 0.600 Installing the game\n"
              "progress 0.800 Installing the game\n"
              "progress 1.000 Installing the game\n"
              "progress 1 Ready to play\n");
    for (const char* f : {"orig/sys/boot.bin", "orig/sys/main.dol", "orig/sys/fst.bin", "plumbrook.dll", "symbols.tsv"})
        EXPECT_TRUE(fs::is_regular_file(rt_fs_path(p.data + "/" + f))) << f;
    EXPECT_FALSE(fs::exists(p.dir + "/pwned"));
    EXPECT_NE(read_file(p.data + "/setup.log").find("STEP Installing the game\n"), std::string::npos);
    EXPECT_EQ(p.run({"--check", "--data=" + p.data}).exit_code, 0);

    r = p.prepare();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "progress 0.000 Starting\nprogress 1.000 Already built\nprogress 1 Already built\n");
    EXPECT_EQ(read_file(p.data + "/setup.log"), "PROGRESS 100\n");

    r = p.prepare({"--force"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("progress 1 Ready to play\n"), std::string::npos) << r.out;
}

TEST(LauncherPrepare, RejectsAFileThatIsNoDiscImage) {
    ProgramFolder p("launcher_wrong_image");
    std::string image = p.dir + "/holiday photo.iso";
    write_file(image, std::string(0x100, 'x'));
    RunResult r = p.prepare({"--game", image});
    EXPECT_EQ(r.exit_code, 2);
    // The message names the file without its folder, and the space in the name comes through
    // whole. Exit code 2 is kept for an input the player can replace, unlike 1 for other failures.
    EXPECT_EQ(r.out, "progress 0.000 Starting\n"
                     "wrong-input game holiday photo.iso is not a GameCube or Wii disc image.\n");

    // A real image's header: the stand-in builds only the demo title and says so.
    std::string header(0x20, '\0');
    // The four bytes fill 0x1C to 0x1F, the end of the 0x20-byte header. With them the file passes
    // the image check that stopped the first one, and the run fails a step later with another exit
    // code.
    header.replace(0x1C, 4, "\xC2\x33\x9F\x3D");
    write_file(image, header);
    r = p.prepare({"--game=" + image});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "progress 0.000 Starting\nThis setup builds the demo title only: choose no disc image.\n");
    EXPECT_EQ(r.err, "This setup builds the demo title only: choose no disc image.\n");
}

// A disc image named relative to where the launcher was started, whatever its
// name looks like, reaches the setup as that file.
TEST(LauncherPrepare, FindsTheDiscImageInTheWorkingFolder) {
    ProgramFolder p("launcher_relative_image");
    std::string work = test_dir("launcher_relative_image_work");
    std::string header(0x20, '\0');
    header.replace(0x1C, 4, "\xC2\x33\x9F\x3D");
    write_file(work + "/game.iso", header);
    write_file(work + "/-h", std::string(0x100, 'x'));
    write_file(work + "/--force", std::string(0x100, 'x'));
    const std::string real = "progress 0.000 Starting\nThis setup builds the demo title only: choose no disc image.\n";
    struct Case {
        Args args;
        int exit_code;
        std::string out;
    } cases[] = {
        {{"--game", "game.iso"}, 1, real},
        {{"--game=game.iso"}, 1, real},
        {{"--game", "./game.iso"}, 1, real},
        {{"--game", "-h"}, 2, "progress 0.000 Starting\nwrong-input game -h is not a GameCube or Wii disc image.\n"},
        {{"--game=--force"}, 2,
         "progress 0.000 Starting\nwrong-input game --force is not a GameCube or Wii disc image.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Args args{"--prepare", "--data", p.data};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = p.run(args, {}, false, work);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_FALSE(fs::exists(p.data + "/orig"));
}

// ---- the progress protocol, with setup scripts that print what a case needs ----

TEST(LauncherPrepare, ReadsTheSetupsLinesAndExitCode) {
    // exit_code is the launcher's own: 0 and 2 pass through, while 5 and death by a signal both
    // become 1. Without an ERROR line the general failure text is used. The closing label depends
    // on what the script printed: nothing gives "Done", a step followed by 100 gives "Ready to
    // play". A percentage becomes a fraction with three decimals, so 42.5 gives 0.425, and an
    // unmarked line such as "noise" moves nothing.
    struct Case {
        const char* name;
        std::string script;
        int exit_code;
        std::string out;
    } cases[] = {
        {"silent", "import sys\nsys.exit(0)\n", 0, "progress 0.000 Starting\nprogress 1 Done\n"},
        {"silent failure", "import sys\nsys.exit(1)\n", 1,
         std::string("progress 0.000 Starting\n") + kFailed + "\n"},
        {"crlf and no last newline",
         "import sys\nsys.stdout.write('noise\\r\\nSTEP Copying files\\r\\nPROGRESS 42.5\\r\\nPROGRESS 100')\n", 0,
         "progress 0.000 Starting\nprogress 0.000 Copying files\nprogress 0.425 Copying files\n"
         "progress 1.000 Copying files\nprogress 1 Ready to play\n"},
        {"wrong input", "import sys\nprint('STEP Reading', flush=True)\nprint('WRONG not a disc')\nsys.exit(2)\n", 2,
         "progress 0.000 Starting\nprogress 0.000 Reading\nwrong-input game not a disc\n"},
        {"error", "import sys\nprint('ERROR The disk is full')\nsys.exit(1)\n", 1,
         "progress 0.000 Starting\nThe disk is full\n"},
        {"error on stderr", "import sys\nsys.stderr.write('ERROR Broken\\n')\nsys.exit(5)\n", 1,
         "progress 0.000 Starting\nBroken\n"},
        {"killed", "import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", 1,
         std::string("progress 0.000 Starting\n") + kFailed + "\n"},
    };
    // One folder serves every case. The scripts build nothing, so no case can find a finished game
    // left by the one before it.
    ProgramFolder p("launcher_protocol");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.setup_script(c.script);
        RunResult r = p.prepare();
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
    }
    // The setup's own output is kept whole in setup.log, line by line.
    p.setup_script("print('first')\nprint('ERROR second')\nraise SystemExit(1)\n");
    p.prepare();
    // Seven runs used this folder before, yet the log holds two lines. The ERROR marker stays in
    // the log, although it is cut from what the launcher prints.
    EXPECT_EQ(read_file(p.data + "/setup.log"), "first\nERROR second\n");
}

TEST(LauncherPrepare, HandsTheSetupItsArgumentsAsTheyAre) {
    ProgramFolder p("launcher_argv");
    p.setup_script("import sys, os\nopen(os.path.join(os.path.dirname(__file__), 'argv'), 'w', encoding='utf-8')"
                   ".write('|'.join(sys.argv[1:]) + '|' + os.getcwd())\n");
    std::string game = p.dir + "/my \"game\" $HOME `id`.iso";
    ASSERT_EQ(p.prepare({"--game", game, "--force"}).exit_code, 0);
    // (Under Wine the setup's interpreter gets the paths as Unix paths.)
    auto seen = test_interpreter_path;
    EXPECT_EQ(read_file(p.dir + "/fk/argv"),
              "--data|" + seen(p.data) + "|--iso|" + seen(game) + "|--force|" + seen(p.dir));
    ASSERT_EQ(p.run({"--check", "--data", p.data}).exit_code, 0);
    EXPECT_EQ(read_file(p.dir + "/fk/argv"), "--data|" + seen(p.data) + "|--check|" + seen(p.dir));

    // Where the data folder comes from, and a relative one made absolute (the
    // setup runs in the program folder, not where the launcher was started).
    struct Case {
        Args args, env;
        std::string data;
    } cases[] = {
        {{"--check"}, {"PLUMBROOKLAUNCHER_DATA="}, p.dir + "/data"},
        {{"--check"}, {"PLUMBROOKLAUNCHER_DATA=" + p.dir + "/elsewhere"}, p.dir + "/elsewhere"},
        {{"--check", "--data=" + p.dir + "/given"}, {"PLUMBROOKLAUNCHER_DATA=" + p.dir + "/elsewhere"}, p.dir + "/given"},
        {{"--check", "--data", fs::relative(p.dir + "/rel", fs::current_path()).string()}, {}, p.dir + "/rel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_EQ(p.run(c.args, c.env).exit_code, 0);
        EXPECT_EQ(read_file(p.dir + "/fk/argv"), "--data|" + seen(c.data) + "|--check|" + seen(p.dir));
    }
}

TEST(LauncherPrepare, WithoutAnInterpreterTheSetupFails) {
    ProgramFolder p("launcher_no_python");
    ASSERT_TRUE(fs::remove(launch_python(p.dir)));
    RunResult r = p.prepare();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string("progress 0.000 Starting\n") + kFailed + "\n");
    EXPECT_EQ(r.err, std::string(kFailed) + "\n");
    EXPECT_EQ(p.run({"--check", "--data", p.data}).exit_code, 3);
    // Play mode on an unbuilt game with no launcher program: the player is told, exit 0
    // (on standard error: there is no display for a dialog here).
    r = p.run({"--data", p.data}, kHeadless);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find(kNotBuilt), std::string::npos) << r.err;
}

// What the graphical launcher's stand-in noted when it started in dir: the
// folder it was started in (empty when it has not started within ten seconds).
std::string wait_for_start(const std::string& dir) {
    for (int i = 0; i < 1000 && read_file(dir + "/started").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(dir + "/started");
}

TEST(LauncherFront, StartsTheGraphicalLauncherWhenThereIsOne) {
    ProgramFolder p("launcher_gui");
    EXPECT_EQ(p.run({"--launcher"}).exit_code, 1);
    const std::string gui = p.dir + "/Plumbrook Launcher" + k_program_suffix;
    fs::copy_file(LAUNCHER_STAND_IN, gui);
    EXPECT_EQ(p.run({"--launcher"}).exit_code, 0);
    EXPECT_EQ(wait_for_start(p.dir), p.dir + "\n");
    // Play mode on an unbuilt game starts it instead of showing the message.
    fs::remove(p.dir + "/started");
    Args env = kHeadless;
    env.push_back("PLUMBROOKLAUNCHER_DATA=" + p.data);
    RunResult r = p.run({}, env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.find(kNotBuilt), std::string::npos) << r.err;
    EXPECT_EQ(wait_for_start(p.dir), p.dir + "\n");
}

// ---- play mode on the built demo title ----

// Each test has its own program folder: ctest runs them side by side.
struct LauncherPlay : testing::Test {
    // Held by pointer because ProgramFolder has no default constructor and is built in SetUp().
    std::unique_ptr<ProgramFolder> p;
    void SetUp() override {
        p = std::make_unique<ProgramFolder>(std::string("launcher_play_") +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        RunResult r = p->prepare();
        // A fatal failure here keeps the test body from running, so the tests below can count on a
        // built game.
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    std::string data() const { return p->data; }
};

TEST_F(LauncherPlay, RunsTheBuiltGameAndLogsTheSystemAndTheSettings) {
    write_file(data() + "/plumbrook.ini",
               "# a comment\r\nscale = 3\r\n\nshader_dir = /home/someone/shaders\nold = C:\\Games\nfullscreen=0\n");
    RunResult r = p->run({"--data", data(), "--no-video"}, {"PLUMBROOKLAUNCHER_DATA=/nowhere"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(std::string("^Plumbrook 1\\.1 \\| ") + k_test_host.system +
                          " \\| [1-9][0-9]* logical CPUs \\| [1-9][0-9]* MB RAM\n"
                          "settings: \\[# a comment\\] \\[scale = 3\\] \\[fullscreen=0\\]\n")))
        << r.err;
    EXPECT_NE(r.out.find("demo: done"), std::string::npos) << r.out;
    // Standard output was a pipe: nothing went to run.log.
    EXPECT_FALSE(fs::exists(data() + "/run.log"));
}

TEST_F(LauncherPlay, UnknownArgumentsGoToTheRuntimeAfterTheFixedOnes) {
    // The launcher does not refuse the option: the message and exit code 2 are the runtime's,
    // passed back unchanged.
    RunResult r = p->run({"--data", data(), "--no-video", "--bogus"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("kestrun: unknown option --bogus\n"), std::string::npos) << r.err;
}

TEST_F(LauncherPlay, SetsAnOutdatedKeysFileAsideAndKeepsThePlayersEdits) {
    const std::string keys = data() + "/keys.txt", old = data() + "/keys.old.txt";
    const std::string shipped = read_file(SHIPPED_KEYS);
    // The rest of the test rests on the shipped file carrying this version mark within its first
    // 255 characters, so a file without it stops the test here.
    ASSERT_NE(shipped.substr(0, 255).find("keys-version: 2"), std::string::npos);
    fs::remove(keys);
    fs::remove(old);
    // A failed ASSERT inside the lambda leaves the lambda, not the test: the checks after start()
    // still run.
    auto start = [&] { ASSERT_EQ(p->run({"--data", data(), "--no-video"}).exit_code, 0); };

    start();
    EXPECT_EQ(read_file(keys), shipped);
    EXPECT_FALSE(fs::exists(old));

    // Text without a version mark counts as outdated: it moves to keys.old.txt and the shipped
    // file takes its place.
    std::string unmarked = "A = Space\n";
    write_file(keys, unmarked);
    start();
    EXPECT_EQ(read_file(old), unmarked);
    EXPECT_EQ(read_file(keys), shipped);

    // Built on the shipped text, this file keeps the current mark. Three starts show that the
    // edits survive repeated runs and that the file set aside earlier is not overwritten.
    std::string edited = shipped + "Home = H, J\n";
    write_file(keys, edited);
    for (int i = 0; i < 3; ++i) start();
    EXPECT_EQ(read_file(keys), edited);
    EXPECT_EQ(read_file(old), unmarked);
}

TEST_F(LauncherPlay, DumpTexturesMakesTheDumpFolder) {
    fs::remove_all(data() + "/texdump");
    ASSERT_EQ(p->run({"--data", data(), "--no-video", "--dump-textures"}).exit_code, 0);
    EXPECT_TRUE(fs::is_directory(data() + "/texdump"));
}

// The setup lays the shipped shader list in as the runtime's list. A first start
// on empty caches then links every program the demo draws in the background:
// each was listed, and each link was started there, not at its first draw. A
// setup again keeps what the runtime added to the list and adds nothing twice.
TEST_F(LauncherPlay, TheShippedShaderListIsLinkedInTheBackgroundAtTheFirstStart) {
    const std::string list = data() + "/cache/shaderlist.txt", shipped = read_file(SHIPPED_SHADER_LIST);
    ASSERT_EQ(read_file(list), shipped);
    const size_t n = size_t(std::count(shipped.begin(), shipped.end(), '\n'));
    ASSERT_GT(n, 0u);
    RunResult r = p->run({"--data", data(), "--quit-after", "20", "--windowed"},
                         {"PLUMBROOK_DEMO_STAY=1", "PLUMBROOK_DEMO_SOUND=0",
                          std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                          "SDL_AUDIO_DRIVER=dummy", "MESA_SHADER_CACHE_DISABLE=false",
                          "MESA_SHADER_CACHE_DIR=" + p->dir + "/mesa"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("demo: done"), std::string::npos) << r.out;
    const std::string count = std::to_string(n);
    EXPECT_NE(r.err.find("video: shader list " + data() + "/orig/../cache/shaderlist.txt: " + count + " programs, " +
                         count + " to link\n"),
              std::string::npos)
        << r.err;
    // The background starts the first programs before the first draw; the game
    // may draw the rest first (a loaded machine, Wine), and links those itself.
    std::smatch warmed;
    ASSERT_TRUE(std::regex_search(r.err, warmed,
                                  std::regex("video: shader list: ([0-9]+) of " + count +
                                             " programs linked in the background in ")))
        << r.err;
    EXPECT_GT(std::stoul(warmed[1].str()), 0u);
    EXPECT_LE(std::stoul(warmed[1].str()), n);
    EXPECT_NE(r.err.find(" " + count + " programs (" + count + " linked, 0 from the shader cache)"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(list), shipped);

    write_file(list, shipped + "b00=0\n");
    ASSERT_EQ(p->prepare({"--force"}).exit_code, 0);
    EXPECT_EQ(read_file(list), shipped + "b00=0\n");
}

// With no standard output both streams share run.log: the start-up lines on
// standard error stay ahead of the game's console text on standard output.
TEST_F(LauncherPlay, RunLogKeepsTheStartUpLinesAheadOfTheGamesText) {
    write_file(data() + "/plumbrook.ini", "scale = 2\n");
    fs::remove(data() + "/run.log");
    RunResult r = p->run({"--data", data(), "--no-video"}, {}, true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string log = read_file(data() + "/run.log");
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("^Plumbrook 1\\.1 \\| ") + k_test_host.system +
                                                  " [^\n]+\nsettings: \\[scale = 2\\]\n")))
        << log;
    size_t settings = log.find("settings: [scale = 2]\n"), done = log.find("demo: done");
    ASSERT_NE(done, std::string::npos) << log;
    EXPECT_LT(settings, done) << log;
}

// The crash test, with no standard output: everything goes to run.log.
TEST_F(LauncherPlay, CrashTestWritesTheReportToRunLog) {
    fs::remove(data() + "/run.log");
    RunResult r = p->run({"--data", data()}, {"PLUMBROOK_CRASHTEST=1"}, true);
    EXPECT_EQ(r.fault, k_test_host.access);
    EXPECT_EQ(r.err, "");
    std::string log = read_file(data() + "/run.log");
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("^Plumbrook 1\\.1 \\| ") + k_test_host.system + " \\| ")))
        << log;
    const std::string exe = literal(k_exe_name);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        log, m,
        std::regex("\n==== CRASH ====\nPlumbrook 1\\.1: exception 0x" + code_text(k_test_host.access) + " at " + exe +
                   "\\+0x[0-9a-f]+\nread of address 0x0\n((  #[0-9]+ [^\n]+\n)+)"
                   "==== END CRASH \\(attach this file to the issue\\) ====\n$")))
        << log;
    // Frame 0 is the report itself, in the executable; frames name images by their file alone.
    EXPECT_TRUE(std::regex_search(m[1].str(), std::regex("^  #0 " + exe + "\\+0x[0-9a-f]+\n  #1 "))) << m[1];
    EXPECT_EQ(m[1].str().find_first_of("/\\:"), std::string::npos) << m[1];
}

// ---- the crash report, in children of this test program ----

// In a child that test_run_child started, runs the case it names and ends the
// child with exit code 0 (as no fault ended it); in the test itself, nothing.
void run_the_childs_case(const auto& cases) {
    const char* what = test_child();
    if (!what) return;
    for (const auto& c : cases)
        if (std::string(c.name) == what) c.run();
    pf_exit_now(0);
}

// This test program's frames, as the report names them.
std::string in_tests() { return literal(k_test_host.tests_image) + "\\+0x[0-9a-f]+"; }

TEST(CrashReport, OnlyTheFirstFaultWritesAReport) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {{"twice", [] {
                      crash_filter(PfCrash{int(k_test_host.access), uintptr_t(&crash_filter), 0x1234, 1});
                      crash_filter(PfCrash{int(k_test_host.illegal_instruction), uintptr_t(&crash_filter), 0, -1});
                  }}};
    run_the_childs_case(cases);
    RunResult r = test_run_child("twice");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^\n==== CRASH ====\nPlumbrook 1\\.1: exception 0x" +
                                                    code_text(k_test_host.access) + " at " + in_tests() +
                                                    "\nwrite to address 0x1234\n  #0 " + in_tests() + "\n")))
        << r.err;
    EXPECT_EQ(r.err.find("CRASH ===="), r.err.rfind("CRASH ===="));
    EXPECT_EQ(r.err.find("==== END CRASH"), r.err.rfind("==== END CRASH"));
}

TEST(CrashReport, OtherFaultsHaveNoAccessLine) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"other", [] { crash_filter(PfCrash{int(k_test_host.divide_by_zero), 0, 0, -1}); }},
        {"execute", [] { crash_filter(PfCrash{int(k_test_host.access), 0x10, 0x10, 2}); }},
    };
    run_the_childs_case(cases);
    RunResult other = test_run_child("other");
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(other.err.find("\n==== CRASH ====\nPlumbrook 1.1: exception 0x" + code_text(k_test_host.divide_by_zero) +
                             " at 0x0\n  #0 "),
              0u)
        << other.err;
    RunResult execute = test_run_child("execute");
    EXPECT_EQ(execute.exit_code, 0) << execute.err;
    EXPECT_NE(execute.err.find("\nexecute of address 0x10\n"), std::string::npos) << execute.err;
}

TEST(CrashReport, WhereNamesTheImageOrGivesTheRawAddress) {
    std::string exe = where(uintptr_t(&crash_filter)).text;
    EXPECT_TRUE(std::regex_match(exe, std::regex(in_tests()))) << exe;
    std::vector<int> heap(16);
    char raw[32];
    std::snprintf(raw, sizeof raw, "0x%llx", static_cast<unsigned long long>(uintptr_t(heap.data())));
    EXPECT_EQ(std::string(where(uintptr_t(heap.data())).text), raw);
}

// Faults the processor and the C++ library raise for real, in a process set up
// as play mode leaves it: the crash report installed, then the runtime's own
// fault handler, which takes what it can name in the guest's terms first.
volatile int g_sink;
volatile uintptr_t g_stray = 0x10;

__attribute__((noinline)) void read_guest_hole() {
    g_sink = *reinterpret_cast<volatile int*>(g_mem + 0x1000);
}

// Through stray pointers: the sanitizers would stop at them first.
__attribute__((no_sanitize("address", "undefined"), noinline)) void write_stray() {
    *reinterpret_cast<volatile int*>(g_stray) = 1;
}
__attribute__((no_sanitize("address", "undefined"), noinline)) void call_stray() {
    reinterpret_cast<void (*)()>(g_stray)();
}

void as_in_play_mode() {
    test_guest_memory();
    pf_crash_install(crash_filter);
    pf_fault_install(on_crash);
}

TEST(CrashReport, FaultsTheRuntimeDoesNotTakeEndInTheReport) {
    struct Case {
        const char* name;
        void (*run)();
        unsigned code;
        std::string before;  // what comes ahead of the report, as a pattern
        std::string at;      // where the fault was, as a pattern
        std::string access;  // the access line, or empty
    } cases[] = {
        {"uncaught exception",
         [] {
             as_in_play_mode();
             std::thread([] { throw std::runtime_error("thrown on purpose"); }).join();
         },
         k_test_host.abort, "what\\(\\): +thrown on purpose\n", "[^\n]+", ""},
        {"abort",
         [] {
             as_in_play_mode();
             std::abort();
         },
         k_test_host.abort, "^", "[^\n]+", ""},
        {"illegal instruction",
         [] {
             as_in_play_mode();
             __builtin_trap();
         },
         k_test_host.illegal_instruction, "^", in_tests(), ""},
        {"integer division by zero",
         [] {
             as_in_play_mode();
             test_divide_by_zero();
         },
         k_test_host.divide_by_zero, "^", in_tests(), ""},
        {"non-canonical pointer",
         [] {
             as_in_play_mode();
             test_read_non_canonical();
         },
         k_test_host.access, "^", in_tests(),
         "general-protection fault, address unknown \\(a non-canonical pointer or a privileged instruction\\)\n"},
        // Before the runtime starts (the crash test's moment), only the report takes access faults.
        {"write before the runtime",
         [] {
             pf_crash_install(crash_filter);
             write_stray();
         },
         k_test_host.access, "^", in_tests(), "write to address 0x10\n"},
        {"execute before the runtime",
         [] {
             pf_crash_install(crash_filter);
             call_stray();
         },
         k_test_host.access, "^", "0x10", "execute of address 0x10\n"},
    };
    run_the_childs_case(cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult end = test_run_child(c.name);
        EXPECT_EQ(end.fault, c.code) << std::hex << end.fault << " " << std::dec << end.exit_code;
        std::regex report(c.before + "\n==== CRASH ====\nPlumbrook 1\\.1: exception 0x" + code_text(c.code) + " at " +
                          c.at + "\n" + c.access +
                          "((  #[0-9]+ [^\n]+\n)+)==== END CRASH \\(attach this file to the issue\\) ====\n$");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(end.err, m, report)) << end.err;
        // Frames name images by their file alone.
        EXPECT_EQ(m[1].str().find_first_of("/\\:"), std::string::npos) << m[1];
    }
}

// The runtime's handler still comes first for what it can name, and ends the
// process with its fatal error instead of the report.
TEST(CrashReport, TheRuntimesHandlerComesFirst) {
    struct Case {
        const char* name;
        void (*run)();
        std::string message;
    } cases[] = {
        {"guest read",
         [] {
             as_in_play_mode();
             read_guest_hole();
         },
         "tovrik: guest read at 00001000, outside guest memory\n"},
        {"host write",
         [] {
             as_in_play_mode();
             write_stray();
         },
         "tovrik: host access violation at 0x10\n"},
        {"stack overflow",
         [] {
             as_in_play_mode();
             test_overflow_stack();
         },
         "tovrik: host stack overflow\n"},
    };
    run_the_childs_case(cases);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult end = test_run_child(c.name);
        EXPECT_EQ(end.exit_code, 1) << std::hex << end.fault;
        EXPECT_EQ(end.err.find(c.message), 0u) << end.err;
        EXPECT_EQ(end.err.find("==== CRASH"), std::string::npos) << end.err;
    }
}

TEST(LauncherSettings, LeavesPathsOutOfTheLog) {
    std::string dir = test_dir("launcher_settings");
    // Both carriage returns before the newline are dropped. The last line, 300 characters with no
    // newline, comes out in two pieces of 255 and 45.
    write_file(dir + "/a.ini", "[video]\nscale=2\r\r\n\nkeys=C:\\x\\keys.txt\ndump=/tmp/x\n" + std::string(300, 'z'));
    std::FILE* f = std::fopen((dir + "/a.ini").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(launch_settings_line(f),
              "settings: [[video]] [scale=2] [" + std::string(255, 'z') + "] [" + std::string(45, 'z') + "]\n");
    std::fclose(f);
}

TEST(LauncherSettings, AByteOrderMarkIsNoPartOfTheFirstLine) {
    std::string path = test_dir("launcher_settings_bom") + "/a.ini";
    write_file(path, "\xEF\xBB\xBFscale=2\r\nvsync=1\r\n");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(launch_settings_line(f), "settings: [scale=2] [vsync=1]\n");
    std::fclose(f);
}
