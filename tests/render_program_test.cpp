// The program cache on a real OpenGL 4.5 context (llvmpipe, offscreen), with
// its binary files and shader list in a scratch folder: lines appended once
// per configuration, binaries saved and loaded back, a rejected binary built
// again, and the list's programs linked in the background. A fresh
// ProgramCache with the same folder stands for the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/video_gl.h"
#include "render/render_gl.h"
#include "render/render_program.h"
#include "render/render_shader_list.h"
#include "tests/gl_test_context.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Regs {
    std::vector<uint32_t> bp = std::vector<uint32_t>(256), xf = std::vector<uint32_t>(0x1058);
    uint8_t mask = 1;
};

// Three configurations with programs of their own: one to three TEV stages.
Regs config(int stages) {
    Regs r;
    r.xf[0x1009] = 1;
    r.bp[0x00] = uint32_t(stages - 1) << 10;
    r.bp[0xF3] = 7 << 16 | 7 << 19;  // no alpha test
    for (int k = 0; k < stages; ++k) r.bp[0xC0 + 2 * k] = 0x08FAF0 + uint32_t(k);
    return r;
}

GLuint program(const Regs& r) { return render_program(r.bp.data(), r.xf.data(), r.mask); }

std::string sources(const Regs& r) {
    std::string vs, fs;
    gx_shader_gen(r.bp.data(), r.xf.data(), r.mask, vs, fs);
    return vs + fs;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

size_t bin_files(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".bin";
    return n;
}

class ProgramCacheGL : public testing::Test {
protected:
    void SetUp() override {
        const char* why = nullptr;
        ASSERT_TRUE(test_gl_context(&why)) << (why ? why : "");
        static const bool loaded = video_gl_load(test_gl_proc) == 0;
        ASSERT_TRUE(loaded);
        dir = test_dir("programs");
        cache = dir + "/cache/shaders";
        list = dir + "/cache/shaderlist.txt";
        fs::create_directories(dir + "/cache");
        start();
    }

    // A start of the renderer: nothing in memory, the files as they are.
    std::string start(const std::vector<std::string>& extra = {}) {
        g_programs = ProgramCache();
        for (uint64_t& c : g_gl.cnt) c = 0;
        testing::internal::CaptureStderr();
        render_programs_start(cache, list, extra);
        return testing::internal::GetCapturedStderr();
    }

    // Background steps until the list is done; the log they wrote.
    std::string warm_up() {
        testing::internal::CaptureStderr();
        for (int turn = 0; g_programs.warm_total && turn < 100000; ++turn) render_link_step();
        return testing::internal::GetCapturedStderr();
    }

    uint64_t count(RenderCount c) const { return g_gl.cnt[c]; }

    std::string dir, cache, list;
};

}  // namespace

TEST_F(ProgramCacheGL, TheSameConfigurationSeenTwiceWritesOneListLine) {
    ASSERT_NE(program(config(1)), 0u);
    ASSERT_NE(program(config(1)), 0u);
    ASSERT_NE(program(config(2)), 0u);
    // A second key with the same text is the same program: no line of its own.
    Regs same = config(2);
    same.bp[0xF3] |= 1 << 22;  // OR instead of AND of two comparisons that always pass
    ASSERT_NE(program(same), 0u);
    const std::vector<std::string> written = lines(read_file(list));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], [] {
        GxShaderReg regs[GX_SHADER_REGS_MAX];
        const Regs r = config(1);
        return list_line(regs, gx_shader_regs(r.bp.data(), r.xf.data(), r.mask, regs));
    }());
    EXPECT_EQ(count(CNT_PROGRAMS), 2u);

    // The next start reads them as listed and writes neither again.
    start();
    ASSERT_NE(program(config(1)), 0u);
    ASSERT_NE(program(config(2)), 0u);
    EXPECT_EQ(lines(read_file(list)), written);
}

TEST_F(ProgramCacheGL, ABinarySavedIsLoadedAtTheNextStart) {
    const Regs r = config(2);
    ASSERT_NE(program(r), 0u);
    EXPECT_EQ(count(CNT_LINKED), 1u);
    const std::string file = program_file(source_hash(sources(r)));
    const std::string saved = read_file(file);
    ASSERT_GE(saved.size(), 5u) << file;
    EXPECT_EQ(bin_files(cache), 1u);

    // Listed, and its binary is there: nothing to link in the background.
    EXPECT_NE(start().find("video: shader list " + list + ": 1 programs, 0 to link\n"), std::string::npos);
    EXPECT_EQ(g_programs.warm_total, 0);
    const GLuint p = program(r);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(count(CNT_FROM_CACHE), 1u);
    EXPECT_EQ(count(CNT_LINKED), 0u);
    EXPECT_EQ(count(CNT_PROGRAMS), 1u);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(file), saved);
}

TEST_F(ProgramCacheGL, ABinaryTheDriverRejectsIsBuiltAgainAndOverwritten) {
    const Regs r = config(3);
    ASSERT_NE(program(r), 0u);
    const std::string file = program_file(source_hash(sources(r)));
    const std::string good = read_file(file);
    ASSERT_GE(good.size(), 5u);
    struct Stale {
        const char* what;
        std::string bytes;
    };
    const Stale cases[] = {
        {"another format", std::string("\x01\x02\x03\x04", 4) + good.substr(4)},
        {"the binary cut short", good.substr(0, good.size() / 2)},
        {"the binary's bytes changed", good.substr(0, 4) + std::string(good.size() - 4, '\x5A')},
    };
    for (const Stale& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, c.bytes);
        start();
        testing::internal::CaptureStderr();
        const GLuint p = program(r);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(p, 0u);
        EXPECT_EQ(count(CNT_FROM_CACHE), 0u);
        EXPECT_EQ(count(CNT_LINKED), 1u);
        EXPECT_EQ(err, "");  // silently
        const std::string rewritten = read_file(file);
        EXPECT_NE(rewritten, c.bytes);
        EXPECT_GE(rewritten.size(), 5u);
        // And the new file loads.
        start();
        ASSERT_NE(program(r), 0u);
        EXPECT_EQ(count(CNT_FROM_CACHE), 1u);
    }
}

TEST_F(ProgramCacheGL, ListedProgramsLinkInTheBackgroundAndAreDrawnWithoutALinkOfTheirOwn) {
    // Five programs listed, from an earlier run; their binaries gone.
    for (int s = 1; s <= 5; ++s) ASSERT_NE(program(config(s)), 0u);
    fs::remove_all(cache);
    // An extra list with one of them again, a comment, a line not understood and CR LF endings.
    write_file(dir + "/extra.txt", "# shipped\r\n" + lines(read_file(list))[2] + "\r\nq00=1\r\n\r\n");

    const std::string log = start({dir + "/extra.txt"});
    EXPECT_NE(log.find("video: shader list " + dir + "/extra.txt: 1 programs, 1 to link, 1 lines not understood\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("video: shader list " + list + ": 5 programs, 4 to link\n"), std::string::npos) << log;
    ASSERT_EQ(g_programs.warm_total, 5) << "the driver links in the background: " << log;

    // One turn starts four, the extra list's first; a draw of one of them
    // takes that link, finished or not, and links nothing itself.
    render_link_step();
    EXPECT_EQ(g_programs.warm_running + g_programs.warm_done, 4);
    EXPECT_EQ(g_programs.warm_order.size(), 1u);
    const Regs drawn = config(3);
    const auto warm = g_programs.warming.find(sources(drawn));
    EXPECT_TRUE(warm == g_programs.warming.end() ? g_programs.programs_by_source.count(sources(drawn)) == 1
                                                 : warm->second.started);
    ASSERT_NE(program(drawn), 0u);
    EXPECT_FALSE(g_programs.warming.count(sources(drawn)));

    const std::string done = warm_up();
    EXPECT_NE(done.find("video: shader list: 5 of 5 programs linked in the background in "), std::string::npos) << done;
    EXPECT_EQ(g_programs.warm_running, 0);
    EXPECT_TRUE(g_programs.warming.empty());
    EXPECT_EQ(bin_files(cache), 5u);

    // Drawn now, each is a program linked this run and nothing is linked for it.
    for (int s = 1; s <= 5; ++s) ASSERT_NE(program(config(s)), 0u);
    EXPECT_EQ(count(CNT_PROGRAMS), 5u);
    EXPECT_EQ(count(CNT_LINKED), 5u);
    EXPECT_EQ(count(CNT_FROM_CACHE), 0u);
    EXPECT_EQ(lines(read_file(list)).size(), 5u);

    // The next start finds every binary: nothing to link.
    EXPECT_NE(start({dir + "/extra.txt"}).find(list + ": 5 programs, 0 to link\n"), std::string::npos);
    EXPECT_EQ(g_programs.warm_total, 0);
}

TEST_F(ProgramCacheGL, AListedProgramNotYetStartedIsLinkedWhenDrawn) {
    for (int s = 1; s <= 6; ++s) ASSERT_NE(program(config(s)), 0u);
    fs::remove_all(cache);
    start();
    ASSERT_EQ(g_programs.warm_total, 6);
    render_link_step();  // starts the first four
    const Regs late = config(6);
    ASSERT_FALSE(g_programs.warming.at(sources(late)).started);
    ASSERT_NE(program(late), 0u);
    EXPECT_EQ(count(CNT_LINKED), 1u);
    const std::string done = warm_up();
    // Five linked in the background; the sixth was not.
    EXPECT_NE(done.find("video: shader list: 5 of 6 programs linked in the background in "), std::string::npos) << done;
    EXPECT_EQ(bin_files(cache), 6u);
}

TEST_F(ProgramCacheGL, TheLinkCheckLogsEachShaderThatDoesNotCompileWithItsSource) {
    const std::string good_vs = "#version 450 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    const std::string good_fs = "#version 450 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const std::string bad = "#version 450 core\nvoid main() { this is not glsl; }\n";
    struct Case {
        const char* what;
        std::string vs, fs;
        int not_compiling;
    };
    const Case cases[] = {{"a bad fragment shader", good_vs, bad, 1}, {"both bad", bad, bad, 2}, {"both good", good_vs, good_fs, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const GLuint p = render_link(c.vs, c.fs);
        const std::string err = testing::internal::GetCapturedStderr();
        int seen = 0;
        for (size_t at = err.find("video: shader does not compile:\n"); at != std::string::npos;
             at = err.find("video: shader does not compile:\n", at + 1))
            ++seen;
        EXPECT_EQ(seen, c.not_compiling) << err;
        if (c.not_compiling) {
            EXPECT_EQ(p, 0u);
            EXPECT_NE(err.find("\n" + bad), std::string::npos) << err;
            EXPECT_NE(err.find("video: program does not link: "), std::string::npos) << err;
        } else {
            EXPECT_NE(p, 0u);
            EXPECT_EQ(err, "");
        }
    }
}

// A driver without parallel compilation has neither entry point: the table
// holds null for both, as the loader leaves it for such a driver.
TEST_F(ProgramCacheGL, WithoutParallelCompilationTheListedProgramsLinkWhenFirstDrawn) {
    for (int s = 1; s <= 2; ++s) ASSERT_NE(program(config(s)), 0u);
    fs::remove_all(cache);
    const auto khr = glMaxShaderCompilerThreadsKHR;
    const auto arb = glMaxShaderCompilerThreadsARB;
    glMaxShaderCompilerThreadsKHR = nullptr;
    glMaxShaderCompilerThreadsARB = nullptr;
    const std::string log = start();
    glMaxShaderCompilerThreadsKHR = khr;
    glMaxShaderCompilerThreadsARB = arb;
    EXPECT_NE(log.find("video: shader list " + list + ": 2 programs, 2 to link\n"), std::string::npos) << log;
    EXPECT_NE(log.find("video: shader list: the driver cannot link in the background; the programs link when first "
                       "drawn\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(g_programs.warm_total, 0);
    EXPECT_TRUE(g_programs.warming.empty());
    EXPECT_EQ(warm_up(), "");
    for (int s = 1; s <= 2; ++s) ASSERT_NE(program(config(s)), 0u);
    EXPECT_EQ(count(CNT_LINKED), 2u);
    EXPECT_EQ(bin_files(cache), 2u);
}
