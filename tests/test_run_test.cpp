// The tests' own runner, on the program that prints what it was given.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_support.h"

TEST(TestRun, AProgramGetsItsArgumentsAndGivesBackItsOutputAndCode) {
    // Each is one argument however the host splits a command line.
    const std::vector<std::string> args = {
        "plain", "two words", "tab\there", "quote\"inside", "\"quoted\"", "trailing\\", "back\\\\\"slashes",
        "", "caf\xc3\xa9", "-dash", "--game=C:\\x y\\z"};
    std::vector<std::string> argv = {"7"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string lines;
    for (const auto& a : args) lines += a + "\n";
    struct Case {
        bool stdout_closed;
        std::string out;
    } cases[] = {{false, lines}, {true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stdout_closed);
        RunResult r = run_program(PRINT_ARGS, argv, {}, 60, c.stdout_closed, "", test_dir("cwd"));
        EXPECT_EQ(r.exit_code, 7);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(TestRun, AFaultEndsTheProgramByItsSignal) {
    RunResult r = run_program(PRINT_ARGS, {"fault"});
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(TestRun, AMissingProgramDoesNotStart) {
    EXPECT_THROW(run_program(test_dir("bin") + "/no-such-program", {}), std::runtime_error);
}

// The machine's own programs: under Wine through its bridge to Unix programs.
TEST(TestRun, AUnixProgramGetsItsArgumentsPathsAndEnvironmentAndGivesBackItsOutputAndCode) {
    // A folder of the test's own, as the test names it (a drive path under
    // Wine), is a folder there; the other arguments arrive one for one.
    RunResult r = run_unix_program(
        "/bin/sh",
        {"-c", "[ -d \"$1\" ] && shift && printf '%s\\n' \"$@\"; echo \"$TEST_RUN_VALUE\" >&2; exit 5", "sh",
         test_dir("unix"), "two words", "quote\"inside", "back\\slash", ""},
        {"TEST_RUN_VALUE=given"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "two words\nquote\"inside\nback\\slash\n\n");
    EXPECT_EQ(r.err, "given\n");
}

TEST(TestRun, AUnixProgramPastItsTimeIsKilled) {
    RunResult r = run_unix_program("/bin/sleep", {"60"}, {}, 1);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_EQ(r.signal, 9);  // SIGKILL's number, as the runners report a kill on every host
}
