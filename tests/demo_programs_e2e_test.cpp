// The program cache through the real executable on the demo title, in a game
// folder of the test's own: the first start links every program and lists it,
// the second takes every program from the binary cache, and a shader salt
// gives every program a new hash, so that no binary matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Closing {
    unsigned long draws = 0, programs = 0, linked = 0, from_cache = 0;
};

Closing closing_line(const std::string& err) {
    const std::regex line(R"(video: \d+ frames, \d+ presents, (\d+) draws, (\d+) programs \((\d+) linked, (\d+) from the shader cache\))");
    std::smatch m;
    Closing c;
    EXPECT_TRUE(std::regex_search(err, m, line)) << err;
    if (m.empty()) return c;
    return {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4])};
}

std::vector<std::string> bin_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".bin") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(DemoPrograms, ASecondStartTakesEveryProgramFromTheBinaryCacheAndASaltMatchesNone) {
    const std::string disc = demo_game_copy("game");
    const std::string game = fs::path(disc).parent_path().string();
    const std::string shaders = game + "/cache/shaders", list = disc + "/../cache/shaderlist.txt";
    auto run = [&](std::vector<std::string> env) {
        env.insert(env.end(), {"PLUMBROOK_DEMO_STAY=1", "PLUMBROOK_DEMO_SOUND=0", std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                               "SDL_AUDIO_DRIVER=dummy", "MESA_SHADER_CACHE_DISABLE=false",
                               "MESA_SHADER_CACHE_DIR=" + game + "/mesa"});
        // Long enough for the scene to draw with every program it has.
        RunResult r = run_program(PLUMBROOK_EXE, {disc, "--symbols", game + "/symbols.tsv", "--no-card",
                                                  "--quit-after", "20", "--windowed"},
                                  env, 120);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("demo: done"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("registers do not give back"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("does not compile"), std::string::npos) << r.err;
        return r;
    };

    // First start: every program linked on first draw and listed, its binary saved.
    RunResult first = run({});
    const Closing a = closing_line(first.err);
    ASSERT_GT(a.programs, 0u);
    EXPECT_EQ(a.linked, a.programs);
    EXPECT_EQ(a.from_cache, 0u);
    const std::string listed = read_file(list);
    EXPECT_EQ(size_t(std::count(listed.begin(), listed.end(), '\n')), a.programs) << listed;
    const std::vector<std::string> binaries = bin_files(shaders);
    EXPECT_EQ(binaries.size(), a.programs);

    // Second start: all listed, none to link, every program from its binary.
    RunResult second = run({});
    const Closing b = closing_line(second.err);
    EXPECT_EQ(b.programs, a.programs);
    EXPECT_EQ(b.linked, 0u);
    EXPECT_EQ(b.from_cache, a.programs);
    EXPECT_EQ(b.draws, a.draws);
    EXPECT_NE(second.err.find("video: shader list " + list + ": " + std::to_string(a.programs) + " programs, 0 to link\n"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(read_file(list), listed);
    EXPECT_EQ(bin_files(shaders), binaries);

    // A salted start: the same lines, but no program's hash has a binary.
    RunResult salted = run({"TOVRIK_SHADERSALT=fresh"});
    const Closing c = closing_line(salted.err);
    EXPECT_EQ(c.from_cache, 0u);
    EXPECT_EQ(c.programs, a.programs);
    EXPECT_EQ(c.linked, a.programs);
    EXPECT_NE(salted.err.find("video: shader list " + list + ": " + std::to_string(a.programs) + " programs, " +
                              std::to_string(a.programs) + " to link\n"),
              std::string::npos)
        << salted.err;
    EXPECT_NE(salted.err.find(" programs linked in the background in "), std::string::npos) << salted.err;
    EXPECT_EQ(read_file(list), listed);
    const std::vector<std::string> after = bin_files(shaders);
    EXPECT_EQ(after.size(), 2 * binaries.size());
    for (const std::string& f : binaries) EXPECT_TRUE(std::binary_search(after.begin(), after.end(), f)) << f;
}

// Mesa gives program binaries only with its own shader cache: without them
// nothing is written to the binary cache, and every start links again.
TEST(DemoPrograms, WithoutProgramBinariesEveryStartLinksAndNothingIsWritten) {
    const std::string disc = demo_game_copy("game");
    const std::string game = fs::path(disc).parent_path().string();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        RunResult r = run_program(PLUMBROOK_EXE,
                                  {disc, "--symbols", game + "/symbols.tsv", "--no-card", "--quit-after", "20",
                                   "--windowed"},
                                  {"PLUMBROOK_DEMO_STAY=1", "PLUMBROOK_DEMO_SOUND=0", std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                                   "SDL_AUDIO_DRIVER=dummy", "MESA_SHADER_CACHE_DISABLE=true"},
                                  120);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("demo: done"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("video: the driver keeps no program binaries: programs are linked at every start\n"),
                  std::string::npos)
            << r.err;
        const Closing c = closing_line(r.err);
        EXPECT_GT(c.programs, 0u);
        EXPECT_EQ(c.linked, c.programs);
        EXPECT_EQ(c.from_cache, 0u);
        EXPECT_TRUE(bin_files(game + "/cache/shaders").empty());
    }
}
