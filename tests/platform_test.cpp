// The host layer's promises that callers rely on, through the real system:
// programs started with an argument vector, paths and names in UTF-8, the
// card's lock, renames that never replace, images named by address, and
// samples of a running thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launch.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

void collect(const std::string& line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); }

constexpr uint64_t kMarker[2] = {0x1122334455667788, 0xDEADBEEFCAFEF00D};

// A thread that keeps a marker in its frame and counts while it spins.
struct Spinner {
    std::atomic<bool> stop{false}, ready{false}, done{false};
    std::atomic<uintptr_t> marker{0};
    std::atomic<uintptr_t> return_to_main{0};  // where spin_with_marker returns to
    std::atomic<uint64_t> count{0};
};

__attribute__((noinline, no_sanitize("address"))) void spin(Spinner& s) {
    s.ready.store(true);
    while (!s.stop.load(std::memory_order_relaxed)) s.count.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((noinline, no_sanitize("address"))) void spin_with_marker(Spinner& s) {
    volatile uint64_t marker[2];
    for (int i = 0; i < 2; ++i) marker[i] = kMarker[i];
    s.marker.store(uintptr_t(&marker[0]));
    s.return_to_main.store(uintptr_t(__builtin_return_address(0)));
    spin(s);
    marker[0] = marker[1];
}

void spinner_main(void* arg) {
    auto& s = *static_cast<Spinner*>(arg);
    spin_with_marker(s);
    s.done.store(true);
}

// Reads the counter over a few milliseconds while the thread is interrupted:
// it stands still. (A thread that ran meanwhile would have counted on.)
struct Still {
    const Spinner* spinner;
    uint64_t first = 0, last = 0;
};

void read_twice(void* arg) {
    auto& still = *static_cast<Still*>(arg);
    still.first = still.last = still.spinner->count.load(std::memory_order_relaxed);
    for (int64_t until = pf_now_ns() + 5000000; pf_now_ns() < until && still.last == still.first;)
        still.last = still.spinner->count.load(std::memory_order_relaxed);
}

}  // namespace

TEST(PlatformRun, AProgramGetsItsArgumentsAsWrittenAndGivesBackItsCode) {
    // Each is one argument however the host splits a command line.
    const std::vector<std::string> args = {
        "plain", "two words", "tab\there", "quote\"inside", "\"quoted\"", "trailing\\", "back\\\\\"slashes",
        "", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "-dash", "--game=C:\\x y\\z"};
    std::vector<std::string> argv = {PRINT_ARGS, "7"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> lines;
    EXPECT_EQ(pf_run_lines(argv, test_dir("cwd"), collect, &lines), 7);
    EXPECT_EQ(lines, args);
}

TEST(PlatformRun, AFaultNothingTakesEndsTheProgramWithoutAWordOrAnExitCodeOfItsOwn) {
    std::vector<std::string> lines;
    EXPECT_EQ(pf_run_lines({PRINT_ARGS, "fault"}, "", collect, &lines), 1);
    // No debugger started and no dialog, which would write here or wait for a player.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST(PlatformRun, AMissingProgramDoesNotStart) {
    std::vector<std::string> lines;
    const std::string missing = test_dir("bin") + "/no-such-program";
    EXPECT_EQ(pf_run_lines({missing}, "", collect, &lines), -1);
    EXPECT_FALSE(pf_start(missing, ""));
    EXPECT_TRUE(lines.empty());
}

TEST(PlatformFiles, NamesInUtf8ComeBackAsWritten) {
    const std::string dir = test_dir("names");
    const std::string folder = dir + "/\xe6\x97\xa5\xe6\x9c\xac/caf\xc3\xa9";
    ASSERT_TRUE(pf_make_dirs(folder + "/inner"));
    EXPECT_EQ(pf_path_kind(folder), PfPathKind::folder);
    ASSERT_TRUE(pf_create_file(folder + "/\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_FALSE(pf_create_file(folder + "/\xc3\xa9t\xc3\xa9.txt"));
    EXPECT_FALSE(pf_make_dir(folder + "/inner"));
    EXPECT_EQ(pf_path_kind(folder + "/\xc3\xa9t\xc3\xa9.txt"), PfPathKind::file);
    EXPECT_EQ(pf_path_kind(folder + "/missing"), PfPathKind::none);

    std::vector<std::string> names;
    ASSERT_TRUE(pf_list_dir(folder, names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "\xc3\xa9t\xc3\xa9.txt"}));
    EXPECT_FALSE(pf_list_dir(folder + "/missing", names));

    ASSERT_TRUE(pf_setenv("PLUMBROOK_PLATFORM_TEST", folder.c_str()));
    ASSERT_NE(pf_getenv("PLUMBROOK_PLATFORM_TEST"), nullptr);
    EXPECT_EQ(std::string(pf_getenv("PLUMBROOK_PLATFORM_TEST")), folder);

    EXPECT_TRUE(pf_remove_all(dir + "/\xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_EQ(pf_path_kind(folder), PfPathKind::none);
    EXPECT_TRUE(pf_remove_all(dir + "/\xe6\x97\xa5\xe6\x9c\xac"));
}

TEST(PlatformFiles, AResolvedPathIsAbsoluteWithSlashesAndKeepsTheMissingRest) {
    const std::string dir = test_dir("resolve");
    ASSERT_TRUE(pf_make_dirs(dir + "/a/b"));
    const std::string root = pf_resolve_path(dir);
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(pf_resolve_path(dir + "/a/./b/../missing/x"), root + "/a/missing/x");
    EXPECT_EQ(pf_resolve_path(root + "/a/b"), root + "/a/b");
    // Callers join and compare paths with "/".
    EXPECT_EQ(root.find('\\'), std::string::npos);
    const std::string exe = pf_exe_path();
    EXPECT_EQ(exe.find('\\'), std::string::npos);
    EXPECT_EQ(pf_path_kind(exe), PfPathKind::file);
}

TEST(PlatformFiles, ALockedFileRefusesASecondLockButNotItsReaders) {
    const std::string path = test_dir("lock") + "/card.raw";
    PfFile first = pf_file_open(path, true);
    ASSERT_NE(first, PF_NO_FILE);
    ASSERT_TRUE(pf_file_lock(first));
    ASSERT_TRUE(pf_file_write_at(first, 100, "card", 4));

    PfFile second = pf_file_open(path, false);
    ASSERT_NE(second, PF_NO_FILE);
    EXPECT_FALSE(pf_file_lock(second));
    char bytes[4] = {};
    EXPECT_TRUE(pf_file_read_at(second, 100, bytes, 4));
    EXPECT_EQ(std::string(bytes, 4), "card");
    EXPECT_FALSE(pf_file_read_at(second, 102, bytes, 4));  // past the end

    ASSERT_TRUE(pf_file_resize(first, 8192));
    EXPECT_TRUE(pf_file_read_at(second, 8188, bytes, 4));
    EXPECT_TRUE(pf_file_sync(first));
    pf_file_close(first);
    EXPECT_TRUE(pf_file_lock(second));
    pf_file_close(second);
    EXPECT_EQ(pf_file_open(path + ".missing", false), PF_NO_FILE);
}

TEST(PlatformFiles, ANewNameNeverReplacesAFile) {
    const std::string dir = test_dir("rename");
    write_file(dir + "/kept", "kept");
    write_file(dir + "/new", "new");
    EXPECT_FALSE(pf_rename_new(dir + "/new", dir + "/kept"));
    EXPECT_EQ(read_file(dir + "/kept"), "kept");
    EXPECT_TRUE(pf_rename_new(dir + "/new", dir + "/other"));
    EXPECT_EQ(pf_path_kind(dir + "/new"), PfPathKind::none);
    EXPECT_TRUE(pf_folder_sync(dir));
    // A plain rename does replace.
    EXPECT_TRUE(pf_rename(dir + "/other", dir + "/kept"));
    EXPECT_EQ(read_file(dir + "/kept"), "new");
}

TEST(PlatformImages, TheImageHoldingAnAddressIsNamedByItsFileWithoutItsFolder) {
    const std::string exe = pf_exe_path();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    const char* file = nullptr;
    uintptr_t base = 0;
    ASSERT_TRUE(pf_module_at(uintptr_t(&crash_filter), &file, &base));
    EXPECT_EQ(base, pf_exe_image().low);
    std::string loaded;
    ASSERT_TRUE(pf_module_of(uintptr_t(&crash_filter), loaded, base));
    EXPECT_EQ(loaded, file);
    // The crash report's name for a code address: the file, whatever the host's separator, and the offset.
    const std::string where_text = where(uintptr_t(&crash_filter)).text;
    EXPECT_EQ(where_text.rfind(name + "+0x", 0), 0u) << where_text;
}

TEST(PlatformSample, ARunningThreadIsStoppedWhileItsRegistersAndStackAreCopied) {
    auto spinner = std::make_unique<Spinner>();
    PfThread thread = 0;
    ASSERT_TRUE(pf_thread_start(spinner_main, spinner.get(), 1 << 20, &thread));
    while (!spinner->ready.load()) std::this_thread::yield();
    auto sample = std::make_unique<PfSample>();
    // Several samples: a thread that resumes slowly could hide one copy made too late.
    int got = 0, moved = 0;
    for (int n = 0; n < 5; ++n) {
        Still still{spinner.get()};
        // The thread answers unless the machine keeps it from running; a few tries take that out.
        bool answered = false;
        for (int tries = 0; tries < 100 && !answered; ++tries)
            answered = pf_thread_sample(thread, *sample, read_twice, &still);
        got += answered;
        moved += answered && still.last != still.first;
    }
    spinner->stop.store(true);
    while (!spinner->done.load()) std::this_thread::yield();
    ASSERT_EQ(got, 5);
    EXPECT_EQ(moved, 0);

    // In the loop, or in a sanitizer's library that carries out its atomics.
    const char* file;
    uintptr_t base;
    EXPECT_TRUE(pf_module_at(sample->ip, &file, &base)) << std::hex << sample->ip;
    // The marker lies in the spinning thread's frame, above the interrupted stack pointer.
    const uintptr_t marker = spinner->marker.load();
    ASSERT_LE(sample->sp, marker);
    const size_t at = marker - sample->sp;
    ASSERT_LE(at + sizeof kMarker, sample->stack_bytes);
    EXPECT_EQ(std::memcmp(sample->stack + at, kMarker, sizeof kMarker), 0);
    // The unwound frames reach the thread's own start through the marker's frame.
    ASSERT_GT(sample->trace_frames, 1);
    EXPECT_EQ(sample->trace[0], sample->ip);
    const uintptr_t return_to_main = spinner->return_to_main.load();
    EXPECT_NE(std::find(sample->trace + 1, sample->trace + sample->trace_frames, return_to_main),
              sample->trace + sample->trace_frames);
}
