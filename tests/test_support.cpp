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

#include "platform/platform.h"
#include "runtime/mem.h"

void test_guest_memory() {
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
    std::filesystem::path p = std::filesystem::path(TEST_TMP);
    if (const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info()) {
        std::string test = std::string(t->test_suite_name()) + "." + t->name();
        for (char& c : test)
            if (c == '/') c = '_';
        p /= test;
    }
    p /= name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

void test_program_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::copy_file(PLUMBROOK_EXE, dir + "/plumbrook");
    fs::create_directories(dir + "/python");
    fs::create_symlink(PLUMBROOK_PYTHON, dir + "/python/python");
    fs::create_directories(dir + "/fk");
    fs::copy_file(SETUP_SCRIPT, dir + "/fk/setup.py");
    fs::copy_file(SHIPPED_KEYS, dir + "/keys.txt");
    fs::create_directories(dir + "/tools/sys-files");
    fs::create_symlink(MAKE_DEMO_DISC, dir + "/tools/make_demo_disc");
    fs::create_directories(dir + "/demo/game");
    fs::create_symlink(DEMO_MODULE, dir + "/demo/game/plumbrook.dll");
    fs::create_symlink(SHIPPED_SHADER_LIST, dir + "/demo/game/shaderlist.txt");
}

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
    s << f.rdbuf();
    return s.str();
}

bool read_png_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    w = int(image.width);
    h = int(image.height);
    return true;
}
