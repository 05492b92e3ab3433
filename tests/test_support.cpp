#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "launcher/launch.h"
#include "platform/platform.h"
#include "runtime/core_path.h"
#include "runtime/mem.h"

#ifdef _WIN32
const TestHost k_test_host = {"Plumbrook.exe", "Windows [0-9]+\\.[0-9]+ build [0-9]+",
                              "da ta 'q' $(touch pwned) \xC3\xBCn\xC3\xAF", 0xC0000005u, 0xC000001Du,
                              0xC0000094u, 0xC0000409u};
namespace {
// Beside the executable: the one library it loads at start.
const char* const kExeLibraries[] = {"SDL3.dll"};
// Wine makes no links: the interpreter (the python bridge) is a copy.
constexpr bool kLinkInterpreter = false;
}  // namespace
#else
#include <csignal>
const TestHost k_test_host = {"plumbrook_tests", "Linux [^|\n]+", "da ta 'q\"uote' $(touch pwned) \xC3\xBCn\xC3\xAF",
                              SIGSEGV, SIGILL, SIGFPE, SIGABRT};
namespace {
const char* const kExeLibraries[] = {nullptr};
constexpr bool kLinkInterpreter = true;
}  // namespace
#endif

void test_guest_memory() {
    // The static initialiser runs mem_init once; a failure stays stored, so later calls throw
    // again without a second attempt.
    static bool ok = mem_init();
    if (!ok) throw std::runtime_error("mem_init failed");
}

namespace {
volatile int g_fault_zero = 0;
volatile uintptr_t g_fault_non_canonical = uintptr_t(1) << 63;
volatile int g_fault_sink;
}  // namespace

__attribute__((no_sanitize("undefined"), noinline)) void test_divide_by_zero() { g_fault_sink = 100 / g_fault_zero; }

__attribute__((no_sanitize("address", "undefined"), noinline)) void test_read_non_canonical() {
    g_fault_sink = *reinterpret_cast<volatile int*>(g_fault_non_canonical);
}

namespace {
// Deep enough to pass any stack; the volatile buffer keeps each frame real,
// and the volatile limit keeps the compiler from calling it endless.
volatile int g_recursion_limit = 1 << 30;
int recurse(int depth) {
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth >= g_recursion_limit) return 0;
    return recurse(depth + 1) + frame[0];
}
}  // namespace

void test_overflow_stack() {
    pf_thread_start([](void*) { g_fault_sink = recurse(0); }, nullptr, 1 << 20);
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

const char* test_video_driver() {
    const char* driver = pf_getenv("PLUMBROOK_TEST_VIDEO_DRIVER");
    return driver && *driver ? driver : "offscreen";
}

namespace {
class ContainsRegex : public testing::MatcherInterface<const std::string&> {
public:
    explicit ContainsRegex(const std::vector<std::string>& patterns) : patterns_(patterns) {
        for (const std::string& p : patterns) regexes_.emplace_back(p);
    }
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener* listener) const override {
        auto from = text.cbegin();
        for (size_t i = 0; i < regexes_.size(); ++i) {
            std::smatch m;
            if (!std::regex_search(from, text.cend(), m, regexes_[i])) {
                *listener << "no match for \"" << patterns_[i] << "\"" << (i ? " after the ones before" : "");
                return false;
            }
            from = m[0].second;
        }
        return true;
    }
    void DescribeTo(std::ostream* os) const override { describe(os, "contains"); }
    void DescribeNegationTo(std::ostream* os) const override { describe(os, "does not contain"); }

private:
    void describe(std::ostream* os, const char* what) const {
        *os << what << " matches of regular expressions, in order:";
        for (const std::string& p : patterns_) *os << " \"" << p << "\"";
    }
    std::vector<std::string> patterns_;
    std::vector<std::regex> regexes_;
};
}  // namespace

testing::Matcher<const std::string&> test_contains_regex(const std::vector<std::string>& patterns) {
    return testing::MakeMatcher(new ContainsRegex(patterns));
}

std::string test_dir(const std::string& name) {
    // A name every host takes, so that a test that passes here does not fail
    // on Windows (where a NUL in the name once made removing the folder loop).
    if (name.find_first_of(std::string("\0:<>\"|?*\\", 9)) != std::string::npos)
        throw std::invalid_argument("test_dir: \"" + name + "\" is not a file name on every host");
    // ctest runs every test in a process of its own, several at once: tests
    // sharing a folder name would empty each other's folder.
    std::filesystem::path p = rt_fs_path(TEST_TMP);
    if (const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info()) {
        std::string test = std::string(t->test_suite_name()) + "." + t->name();
        for (char& c : test)
            if (c == '/') c = '_';
        p /= rt_fs_path(test);
    }
    p /= rt_fs_path(name);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    // "/" separated on every host, as the runtime and the platform layer keep paths.
    const std::u8string text = p.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string test_interpreter_path(const std::string& path) {
    // Wine shows the Unix root as drive Z:, and the bridge hands python3 the Unix path.
    return path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' ? path.substr(2) : path;
}

void test_program_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path exe(PLUMBROOK_EXE);
    fs::copy_file(exe, dir + "/" + k_exe_name);
    for (const char* lib : kExeLibraries)
        if (lib) fs::copy_file(exe.parent_path() / lib, dir + "/" + lib);
    const std::string python = launch_python(dir);
    fs::create_directories(fs::path(python).parent_path());
    if (kLinkInterpreter)
        fs::create_symlink(TEST_PYTHON, python);
    else
        fs::copy_file(TEST_PYTHON, python);
    fs::create_directories(dir + "/fk");
    fs::copy_file(SETUP_SCRIPT, dir + "/fk/setup.py");
    fs::copy_file(SHIPPED_KEYS, dir + "/keys.txt");
    fs::create_directories(dir + "/tools/sys-files");
    // The disc builder the setup's interpreter runs (under Wine the machine's
    // python3, which runs the native one). Linked: a copy made under Wine
    // would lose the Unix execute permission.
    fs::create_hard_link(MAKE_DEMO_DISC, dir + "/tools/" + fs::path(MAKE_DEMO_DISC).filename().string());
    fs::create_directories(dir + "/demo/game");
    fs::copy_file(DEMO_MODULE, dir + "/demo/game/plumbrook.dll");
    fs::copy_file(SHIPPED_SHADER_LIST, dir + "/demo/game/shaderlist.txt");
}

RunResult test_run_child(const std::string& what) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    return run_program(pf_exe_path(), {filter}, {"PLUMBROOK_TEST_CHILD=" + what}, 120);
}

const char* test_child() { return pf_getenv("PLUMBROOK_TEST_CHILD"); }

std::string demo_game_copy(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string dir = test_dir(name);
    const fs::path game = fs::path(DEMO_DISC).parent_path();
    for (const char* part : {"disc", "fonts", "plumbrook.dll", "symbols.tsv"})
        fs::copy(game / part, fs::path(dir) / part, fs::copy_options::recursive);
    return dir + "/disc";
}

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    s << f.rdbuf();
    return s.str();
}

bool read_png_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    // The size depends on the format set just above: four bytes a pixel, so 3 by 2 pixels take 24
    // bytes. On failure w and h keep their old values.
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    w = int(image.width);
    h = int(image.height);
    return true;
}
