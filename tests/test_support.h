// Shared helpers for the tests: guest memory set up once per process, scratch
// folders, and running the real executable.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ppc_contract.h"

// Reserves and commits guest memory once for the whole test process.
void test_guest_memory();

// Faults raised for real, for the fault handlers' tests; the sanitizer builds
// leave them to the processor. An integer division by zero; a read through a
// non-canonical pointer (a general-protection fault, which names no address).
void test_divide_by_zero();
void test_read_non_canonical();
// Overflows the stack of a thread of its own (1 MiB), and waits 30 s for the
// fault to end the process.
void test_overflow_stack();

// The host's own answers, which the platform layer's are checked against.
// The calling thread's stack as the system gives it: [low, high).
void test_thread_stack(uintptr_t& low, uintptr_t& high);
// A function of the C library as loaded (not the executable's stub for it).
uintptr_t test_c_library_function();
// That library's file, without its folder, and the first bytes of a loaded image.
extern const char* const kTestCLibrary;
extern const char* const kTestImageMagic;

// The SDL video driver the tests draw with: offscreen (no window on a desktop),
// or PLUMBROOK_TEST_VIDEO_DRIVER where the host has no offscreen GL (Windows).
const char* test_video_driver();

// Matches text that contains a match of each ECMAScript regular expression, in
// this order, the same on every host (GoogleTest's own expressions are POSIX ones
// here and its simple ones on Windows). Several short expressions instead of one
// with ".*" between them: the library's matcher recurses once per character there.
testing::Matcher<const std::string&> test_contains_regex(const std::vector<std::string>& patterns);

// A fresh, empty folder under the build tree for one test ("/" separated; a
// UTF-8 name). Throws for a name that some host cannot take (a NUL, ':', '<',
// '>', '"', '|', '?', '*' or a backslash).
std::string test_dir(const std::string& name);
// A path as the program folder's interpreter is handed it: the path itself,
// or under Wine, where the python bridge runs the machine's python3, the Unix
// path of a file on drive Z:.
std::string test_interpreter_path(const std::string& path);

// A copy of the demo title's game folder (disc, module, symbols, fonts) in a
// fresh folder of the test's own, so that its cache and saves beside the disc
// start empty; returns its disc folder.
std::string demo_game_copy(const std::string& name);

void write_file(const std::string& path, const std::string& bytes);
// Reads a PNG file through libpng as RGBA8, rows top to bottom.
bool read_png_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& pixels);
std::string read_file(const std::string& path);

struct RunResult {
    int exit_code = -1;    // -1 when the process did not exit normally
    int signal = 0;        // on Windows, the signal a POSIX host gives for the same end
    unsigned fault = 0;    // what a fault ended it with: its signal, or on Windows its exception's code
    std::string out, err;
};

// Runs a program with an argument vector (no shell) and extra environment
// entries ("NAME=value"), collecting its output. Gives up (SIGKILL) after
// timeout_s; with timeout_after given, timeout_s counts from the moment its
// standard output first holds that text (and the program gets at most 120 s
// to write it). With stdout_closed the program starts with no standard output
// at all; a non-empty cwd is its working folder.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, double timeout_s = 60,
                      bool stdout_closed = false, const std::string& timeout_after = "",
                      const std::string& cwd = "");

// Runs one of the machine's own Unix programs (a shell, Xvfb, xdotool) by its
// Unix path, as run_program does. A Windows build under Wine starts it through
// Wine's bridge to Unix programs, its drive paths (Z:...) among the arguments
// made Unix ones; its standard input is empty there, and an exit status above
// 128 is reported as the signal the shell says ended it.
RunResult run_unix_program(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}, double timeout_s = 60);

// The X server the tests that press keys share, or null where each starts its
// own. Under Wine it is the one Wine's desktop is on (DISPLAY, empty when there
// is none): a program of the same Wine whose windows are on another server
// ends in an X error (BadWindow) as soon as its window is shown.
const char* test_shared_x_display();

// The SDL video driver whose windows are windows of the X server DISPLAY names
// (x11; under Wine the Windows one, which Wine's windows are).
const char* test_x_video_driver();

// A program folder as the install lays it out, in the folder dir: the
// executable (launch.h's k_exe_name) and the libraries beside it, the
// interpreter, the shipped setup step and keys file, the disc builder and the
// demo title's module.
void test_program_folder(const std::string& dir);

// The running test again, alone, in a child process: this test program with a
// --gtest_filter naming it and PLUMBROOK_TEST_CHILD=what in its environment.
RunResult test_run_child(const std::string& what);
// In such a child, what it is to do; null in the test that started it.
const char* test_child();

// What the tests see differ between the hosts.
struct TestHost {
    const char* tests_image;  // this test program's file, as a crash report names it
    const char* system;       // the system in the launcher's start-up line, as a pattern
    // A folder name with what must reach a program as it is: spaces, quotes,
    // "$( )" and letters outside ASCII (Windows allows no '"' in a name).
    const char* odd_name;
    // The code a fault of each kind is known by: its signal on a POSIX host,
    // its exception code on Windows. The crash report names it so, and the
    // process ends by it (RunResult::fault).
    unsigned access, illegal_instruction, divide_by_zero, abort;
};
extern const TestHost k_test_host;

// The plumbrook executable built beside the tests.
inline RunResult run_plumbrook(const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {}) {
    return run_program(PLUMBROOK_EXE, args, env);
}
