// The host layer's promises that callers rely on, through the real system:
// programs started with an argument vector, paths and names in UTF-8, the
// card's lock, renames that never replace, and images named by address.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launch.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

void collect(const std::string& line, void* data) { static_cast<std::vector<std::string>*>(data)->push_back(line); }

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
