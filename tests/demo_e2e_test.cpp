// The real executable on the demo title: booted from its disc, its threads
// preempt each other and hand over, one exits and is created again; it paces
// a loop by the video interface's display interrupt at the rate it programmed
// (NTSC or PAL), draws a scene through the graphics FIFO that the runtime
// parses command for command, reads a file through the disc interface, and
// leaves through the OS; and each deliberate fault ends it with the runtime's
// message and a guest backtrace through named frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "tests/test_support.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

RunResult run_demo(const std::vector<std::string>& env = {}) {
    // Without a card the run's lines do not depend on what an earlier run saved.
    return run_plumbrook({DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video", "--no-card"}, env);
}

std::string hex8(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string frame(uint32_t address, const char* name, uint32_t offset) {
    char b[64];
    std::snprintf(b, sizeof b, "%s+0x%X", name, offset);
    return "  " + hex8(address + offset) + "  " + b;
}

std::string lr_frame(uint32_t address, const char* name, uint32_t offset) {
    return "  lr" + frame(address, name, offset);
}

// The checksum the demo prints, computed here from the file in the disc folder.
uint32_t fnv1a(const std::string& bytes) {
    uint32_t h = 0x811C9DC5;
    for (char c : bytes) h = (h ^ uint8_t(c)) * 0x01000193;
    return h;
}

std::string level_line() {
    std::string level = read_file(std::string(DEMO_DISC) + "/files/data/levels/level1.bin");
    return "demo: level1.bin " + std::to_string(level.size()) + " bytes, checksum " + hex8(fnv1a(level));
}

// Under ThreadSanitizer on a busy machine the guest thread misses many fields
// at times (mean periods of twice the programmed one seen, single periods of
// 80 ms), so there the mean has no upper bound; the other builds hold it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kFieldsKeptUp = false;
#else
constexpr bool kFieldsKeptUp = true;
#endif

// The two lines of the retrace loop: every field counted, and the mean period
// near the rate the demo programmed. The band is loose: this checks the rate,
// not the host's punctuality. On a loaded host the guest thread misses fields
// now and then (each counts as a long period; 6 of 60 seen beside the test
// suite), which only lengthens the mean, so the band reaches further up than
// down: 15%, still short of the other standard's rate, 20% away.
void expect_fields(const std::string& fields, const std::string& spread, double period_ns) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(fields, m, std::regex(R"(demo: (\d+) fields, mean period (\d+) ns)"))) << fields;
    EXPECT_EQ(std::stoul(m[1]), DEMO_RETRACE_FIELDS);
    double mean = std::stod(m[2]);
    EXPECT_GE(mean, period_ns * 0.97);
    if (kFieldsKeptUp) {
        EXPECT_LE(mean, period_ns * 1.15);
    }
    ASSERT_TRUE(std::regex_match(spread, m, std::regex(R"(demo: period spread (\d+) ns \(min (\d+) ns, max (\d+) ns\))")))
        << spread;
    unsigned long lo = std::stoul(m[2]), hi = std::stoul(m[3]);
    EXPECT_EQ(std::stoul(m[1]), hi - lo);
    EXPECT_LE(double(lo), mean);
    EXPECT_GE(double(hi), mean);
}

// What the scene sent, as the demo counts it and as the runtime's pipeline
// counted what it parsed.
struct SceneCounts {
    unsigned long frames = 0, draws = 0, vertices = 0, lists = 0, copies = 0, xfb_frames = 0, draw_done = 0;
};

bool parse_scene_line(const std::string& line, SceneCounts& c, unsigned long& textures) {
    std::smatch m;
    if (!std::regex_match(line, m,
                          std::regex(R"(demo: scene (\d+) frames, (\d+) draws \((\d+) vertices\), (\d+) display lists, )"
                                     R"((\d+) EFB copies \((\d+) frames\), (\d+) draw-done, (\d+) textures)")))
        return false;
    c = {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4]),
         std::stoul(m[5]), std::stoul(m[6]), std::stoul(m[7])};
    textures = std::stoul(m[8]);
    return true;
}

// Every frame sends the same: DEMO_SCENE_FRAMES times the layout's per-frame counts.
void expect_scene_line(const std::string& line) {
    SceneCounts c;
    unsigned long textures = 0;
    ASSERT_TRUE(parse_scene_line(line, c, textures)) << line;
    EXPECT_EQ(c.frames, DEMO_SCENE_FRAMES);
    EXPECT_EQ(c.draws, DEMO_SCENE_FRAMES * DEMO_SCENE_DRAWS_PER_FRAME);
    EXPECT_EQ(c.vertices, DEMO_SCENE_FRAMES * DEMO_SCENE_VERTICES_PER_FRAME);
    EXPECT_EQ(c.lists, DEMO_SCENE_FRAMES * DEMO_SCENE_LISTS_PER_FRAME);
    EXPECT_EQ(c.copies, DEMO_SCENE_FRAMES * DEMO_SCENE_COPIES_PER_FRAME);
    EXPECT_EQ(c.xfb_frames, DEMO_SCENE_FRAMES);
    EXPECT_EQ(c.draw_done, DEMO_SCENE_FRAMES);
    EXPECT_EQ(textures, DEMO_TEXTURE_COUNT);
}

// The scene's peek lines, "demo: peek X Y COLOUR DEPTH", with the values given
// (colour, depth) per point of kDemoPeeks; zeros where none is given.
std::vector<std::string> peek_lines(const std::vector<std::pair<uint32_t, uint32_t>>& values) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < DEMO_PEEK_COUNT; ++i) {
        const auto v = i < values.size() ? values[i] : std::pair<uint32_t, uint32_t>{0, 0};
        out.push_back("demo: peek " + hex8(kDemoPeeks[i].x) + " " + hex8(kDemoPeeks[i].y) + " " + hex8(v.first) + " " +
                      hex8(v.second));
    }
    return out;
}

const std::vector<std::string> kStartup = {
    "os: disc GPBE01, 6 file system entries",
    "os: exception handlers installed",
    "plumbrook demo: start",
    "plumbrook demo: game layer console",
};

TEST(DemoRun, ThreadsSwitchExitAndAreCreatedAgainThenTheGameLeaves) {
    RunResult r = run_demo();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = kStartup;
    for (const char* line : {
             "main: creating worker threads",
             "counter: started",
             "spinner: started",  // the counter's first time slice ended
             "counter: finished",
             "main: counter exited",
             "main: creating the counter again",
             "counter: started",
             "counter: finished",
             "main: counter exited again",
             "main: stopping the spinner",
             "spinner: stopped",
             "main: spinner exited",
             "SUMMARY",
             "main: video interface set for NTSC",
             "FIELDS",
             "SPREAD",
             "PEEKS",
             "SCENE",
             "LEVEL",
             "card: no card in slot A",
             "CLOCK",
             "demo: sound 240 AX frames",
             "demo: done",
         })
        expected.push_back(line);

    // Without a renderer the peeks of the scene's last frame answer 0.
    const auto peeks = std::find(expected.begin(), expected.end(), "PEEKS");
    const std::vector<std::string> zero_peeks = peek_lines({});
    expected.insert(expected.erase(peeks), zero_peeks.begin(), zero_peeks.end());

    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), expected.size()) << r.out;
    for (size_t i = 0; i < out.size(); ++i) {
        if (expected[i] == "FIELDS") {
            expect_fields(out[i], out[i + 1], 16683333);
            continue;
        }
        if (expected[i] == "SPREAD") continue;
        if (expected[i] == "CLOCK") {
            EXPECT_TRUE(std::regex_match(out[i], std::regex(R"(card: clock \d+)"))) << out[i];
            continue;
        }
        if (expected[i] == "SCENE") {
            expect_scene_line(out[i]);
            continue;
        }
        if (expected[i] == "LEVEL") {
            EXPECT_EQ(out[i], level_line());
            continue;
        }
        if (expected[i] != "SUMMARY") {
            EXPECT_EQ(out[i], expected[i]) << "line " << i;
            continue;
        }
        // The counts follow the host's timing; their least values follow from the
        // counter running until it has been switched in DEMO_COUNTER_SLICES times, twice.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[i], m, std::regex(R"(demo: (\d+) thread switches, (\d+) decrementer interrupts)")))
            << out[i];
        EXPECT_GE(std::stoul(m[1]), 2 * DEMO_COUNTER_SLICES);
        EXPECT_GE(std::stoul(m[2]), 2 * (DEMO_COUNTER_SLICES - 1));
    }
    EXPECT_NE(r.err.find("tovrik: the game asked to leave (return to menu, restart or shut down)\n"),
              std::string::npos)
        << r.err;
}

TEST(DemoRun, PalTimingPacesTheLoopAtFiftyFieldsASecond) {
    RunResult r = run_demo({"PLUMBROOK_DEMO_PAL=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    auto at = std::find(out.begin(), out.end(), "main: video interface set for PAL");
    // The rest of the run: the loop's two lines, the scene's peeks and its counts, the file, the card
    // and clock, the sound, the end.
    const long p = DEMO_PEEK_COUNT;
    ASSERT_EQ(out.end() - at, 9 + p) << r.out;
    expect_fields(at[1], at[2], 20000000);
    expect_scene_line(at[3 + p]);
    EXPECT_EQ(at[4 + p], level_line());
    EXPECT_EQ(at[5 + p], "card: no card in slot A");
    EXPECT_EQ(at[7 + p], "demo: sound 240 AX frames");
    EXPECT_EQ(at[8 + p], "demo: done");
}

// The scene's commands go through the write-gather pipe into the FIFO, where the
// runtime parses them as they come: its own counts of draws, vertices, display
// lists (each draw inside a list counted per call), copies, frames and draw-done
// markers must be exactly what the demo sent, and no command may be lost or
// reach outside memory. The demo stays after it is done, so the run ends on the
// runtime's timer, which prints the pipeline's statistics.
// With the renderer off every command is only counted; with it on the draws
// are decoded into records, textures uploaded through the cache, and every
// draw-done waits for the render loop to reach it.
void check_scene_run(bool video) {
    // With the renderer, llvmpipe builds the scene's programs first: that takes seconds on a busy machine.
    std::vector<std::string> args = {DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--quit-after", video ? "20" : "6"};
    if (!video) args.push_back("--no-video");
    // No sound device: the system's sound library is not built for ThreadSanitizer, which runs these too.
    RunResult r = run_plumbrook(args, {"PLUMBROOK_DEMO_STAY=1", "PLUMBROOK_DEMO_SOUND=0", std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                                       "SDL_AUDIO_DRIVER=dummy"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "demo: done") << r.out;
    SceneCounts sent;
    unsigned long textures = 0;
    auto scene = std::find_if(out.begin(), out.end(), [&](const std::string& l) { return l.rfind("demo: scene ", 0) == 0; });
    ASSERT_NE(scene, out.end()) << r.out;
    ASSERT_TRUE(parse_scene_line(*scene, sent, textures)) << *scene;
    expect_scene_line(*scene);

    // The statistics line comes last, when the timer ends the run.
    const std::regex statistics(R"(^gx: (\d+) commands, (\d+) draws \((\d+) vertices\), (\d+) display lists, )"
                                R"((\d+) EFB copies \((\d+) frames\), (\d+) draw-done, (\d+) texture uploads)");
    std::vector<std::string> err = lines(r.err);
    auto last = std::find_if(err.rbegin(), err.rend(), [&](const std::string& l) { return std::regex_search(l, statistics); });
    ASSERT_NE(last, err.rend()) << r.err;
    std::smatch m;
    std::regex_search(*last, m, statistics);
    EXPECT_EQ(std::stoul(m[2]), sent.draws);
    EXPECT_EQ(std::stoul(m[3]), sent.vertices);
    EXPECT_EQ(std::stoul(m[4]), sent.lists);
    EXPECT_EQ(std::stoul(m[5]), sent.copies);
    EXPECT_EQ(std::stoul(m[6]), sent.xfb_frames);
    EXPECT_EQ(std::stoul(m[7]), sent.draw_done);
    // Each distinct texture is decoded once, the table's and the prompts' (the
    // button style never changes here); the copy the scene samples is bound, not
    // uploaded. A prompt the game shows before the renderer has the button
    // pictures (a slow start: Wine under load) is decoded once more once they
    // are drawn into it.
    const unsigned long uploads = std::stoul(m[8]);
    if (video) {
        EXPECT_GE(uploads, textures + DEMO_PROMPT_COUNT) << r.err;
        EXPECT_LE(uploads, textures + 2 * DEMO_PROMPT_COUNT) << r.err;
    } else {
        EXPECT_EQ(uploads, 0u) << r.err;
    }
    // At least one command per draw, register load and copy; the FIFO's no-ops come on top.
    EXPECT_GT(std::stoul(m[1]), sent.draws + sent.copies);

    EXPECT_EQ(r.err.find("gx: unknown command"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("outside memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the game asked to leave"), std::string::npos) << r.err;
    // The game and render threads share the queue and the pipeline's interrupt state.
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
}

TEST(DemoRun, SceneSentThroughTheFifoIsParsedCommandForCommand) { check_scene_run(false); }

TEST(DemoRun, SceneGoesThroughRecordsToTheRenderLoop) { check_scene_run(true); }

struct FaultCase {
    const char* mode;
    std::string message;
    std::vector<std::string> backtrace;
};

std::vector<FaultCase> fault_cases() {
    const uint32_t start = demo_fn(DemoFn::start), main = demo_fn(DemoFn::main), fault = demo_fn(DemoFn::fault);
    const std::string into_main = frame(main, "main", DEMO_MAIN_CALL_FAULT);
    const std::string into_start = frame(start, "__start", DEMO_START_CALL_MAIN);
    auto via = [&](DemoFault f) { return frame(fault, "demo_fault", DEMO_FAULT_CALL[f]); };
    auto lr_via = [&](DemoFault f) { return lr_frame(fault, "demo_fault", DEMO_FAULT_CALL[f]); };
    return {
        // A leaf with no frame of its own: the walk starts in its caller's frame.
        {"unmapped", "tovrik: guest read at 00001000, outside guest memory",
         {lr_via(DEMO_FAULT_UNMAPPED), into_main, into_start}},
        {"trap", "tovrik: trap at demo_trap+0x10",
         {lr_via(DEMO_FAULT_TRAP), via(DEMO_FAULT_TRAP), into_main, into_start}},
        {"unimplemented", "tovrik: dcbz_l at demo_unimplemented+0xC",
         {lr_via(DEMO_FAULT_UNIMPLEMENTED), via(DEMO_FAULT_UNIMPLEMENTED), into_main, into_start}},
        {"icall", "tovrik: indirect call to demo_callback+0x4, not a function",
         {lr_frame(demo_fn(DemoFn::icall), "demo_icall", DEMO_ICALL_CALL), via(DEMO_FAULT_ICALL), into_main,
          into_start}},
        // A leaf again: a halfword store where the register takes whole words.
        {"hollywood", "tovrik: 16-bit write to Hollywood register CD000004",
         {lr_via(DEMO_FAULT_HOLLYWOOD), into_main, into_start}},
    };
}

TEST(DemoRun, EachFaultEndsWithItsMessageAndANamedGuestBacktrace) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.mode);
        RunResult r = run_demo({std::string("PLUMBROOK_DEMO_FAULT=") + c.mode});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(lines(r.out), kStartup);

        std::vector<std::string> err = lines(r.err);
        size_t at = 0;
        while (at < err.size() && err[at].rfind("tovrik: ", 0) != 0) ++at;
        ASSERT_LT(at, err.size()) << r.err;
        EXPECT_EQ(err[at], c.message);
        std::vector<std::string> trace(err.begin() + long(at) + 1, err.end());
        EXPECT_EQ(trace, c.backtrace) << r.err;
    }
}

// PLUMBROOK_DEMO_RSO=1: the module is linked in the heap, its function runs by
// a computed call to the heap address, and once it is unlinked the same call
// ends the run, named where it was made.
TEST(DemoRun, TheRelocatableModuleRunsWhileLinkedAndNotAfter) {
    RunResult r = run_demo({"PLUMBROOK_DEMO_RSO=1"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::vector<std::string> expected = kStartup;
    expected.insert(expected.end(), {"demo: hello from rso/extra.rel", "demo: the module answered 42",
                                     "demo: calling the unlinked module"});
    EXPECT_EQ(lines(r.out), expected);

    std::vector<std::string> err = lines(r.err);
    auto at = std::find_if(err.begin(), err.end(), [](const std::string& l) { return l.rfind("rso: ", 0) == 0; });
    ASSERT_NE(at, err.end()) << r.err;
    const std::string heap = hex8(DEMO_RSO_HEAP);
    const std::vector<std::string> want = {
        "rso: rso/extra.rel linked at " + heap + " (virtual " + hex8(DEMO_RSO_VIRTUAL) + ")",
        "rso: rso/extra.rel unlinked",
        "tovrik: indirect call to " + hex8(DEMO_RSO_HEAP + DEMO_RSO_GREET) + ", not a function",
        lr_frame(demo_fn(DemoFn::stage_rso), "demo_stage_rso", DEMO_RSO_CALL_AGAIN),
        frame(demo_fn(DemoFn::main), "main", DEMO_MAIN_CALL_RSO),
        frame(demo_fn(DemoFn::start), "__start", DEMO_START_CALL_MAIN),
    };
    EXPECT_EQ(std::vector<std::string>(at, err.end()), want) << r.err;
}

}  // namespace

// The scene in the window: the frames written by --dump are read back by
// libpng. The picture fills the 4:3 window. While the scene runs, its corners
// show the clear colour, the top bar shows only the half the alpha test keeps,
// the floor stops at its scissor, and the scene moves from one dumped frame
// to the next; after it, the frame the CPU wrote in YUV shows as its four
// colour bars; and the peeks of its last frame read what was drawn there.
namespace {

// What presentation makes of one YUV colour.
std::array<int, 3> yuv_to_rgb(const DemoYuv& c) {
    const double y = 1.164 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
    auto clamp = [](double x) { return int(std::min(255.0, std::max(0.0, x))); };
    return {clamp(y + 1.596 * v), clamp(y - 0.392 * u - 0.813 * v), clamp(y + 2.017 * u)};
}

struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // The pixel showing EFB pixel (x, y) of the 640 x 480 picture.
    const uint8_t* at(double x, double y) const {
        const double s = double(h) / 480;
        return px.data() + (size_t(y * s) * size_t(w) + size_t(x * s)) * 4;
    }
};

void expect_rgb(const uint8_t* p, uint32_t rgb, int tolerance, const std::string& what) {
    EXPECT_NEAR(p[0], int(rgb >> 16 & 0xFF), tolerance) << what;
    EXPECT_NEAR(p[1], int(rgb >> 8 & 0xFF), tolerance) << what;
    EXPECT_NEAR(p[2], int(rgb & 0xFF), tolerance) << what;
}

}  // namespace

TEST(DemoRun, DumpedFramesShowTheMovingScene) {
    const std::string dir = test_dir("demo_frames");
    // A game folder of its own: an earlier run's program binaries would leave nothing to link.
    const std::string disc = demo_game_copy("game");
    RunResult r = run_plumbrook({disc, "--symbols", DEMO_SYMBOLS, "--quit-after", "12", "--scale", "1",
                                 "--dump", dir, "--dump-every", "8", "--windowed"},
                                {"PLUMBROOK_DEMO_STAY=1", std::string("SDL_VIDEO_DRIVER=") + test_video_driver()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("video: frames are written to " + dir), std::string::npos) << r.err;
    const std::regex closing(R"(video: (\d+) frames, (\d+) presents, (\d+) draws, (\d+) programs \((\d+) linked)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, closing)) << r.err;
    EXPECT_GT(std::stoul(m[3]), 0u);
    // Every program the scene needs compiles and links.
    EXPECT_EQ(m[4], m[5]) << r.err;
    EXPECT_EQ(r.err.find("video: program"), std::string::npos) << r.err;
    constexpr uint32_t clear = 0x101830;
    // On a slow machine (a sanitizer build) the first dumps come before the scene
    // starts and show the earlier stages' black picture. From the first frame
    // with the clear colour on, each frame shows the scene or the CPU's bars.
    std::vector<Frame> scene, bars;
    bool started = false;
    for (int n = 8;; n += 8) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", n);
        Frame f;
        if (!read_png_rgba(dir + name, f.w, f.h, f.px)) break;
        ASSERT_EQ(f.w * 3, f.h * 4) << name;
        const uint8_t* corner = f.at(2, 2);
        if (!started && corner[0] == 0 && corner[1] == 0 && corner[2] == 0) continue;
        started = true;
        if (std::abs(corner[0] - int(clear >> 16)) <= 2 && std::abs(corner[2] - int(clear & 0xFF)) <= 2) {
            SCOPED_TRACE(name);
            expect_rgb(corner, clear, 2, "corner");
            // The bar: the left half fails the alpha test, the right half is drawn.
            expect_rgb(f.at(DEMO_BAR_X0 + 20, (DEMO_BAR_Y0 + DEMO_BAR_Y1) / 2), clear, 2, "bar, left");
            expect_rgb(f.at(DEMO_BAR_X1 - 20, (DEMO_BAR_Y0 + DEMO_BAR_Y1) / 2), DEMO_BAR_RGB, 2, "bar, right");
            // Below the floor's scissor.
            expect_rgb(f.at(60, 472), clear, 2, "under the scissor");
            scene.push_back(std::move(f));
        } else {
            SCOPED_TRACE(name);
            for (int b = 0; b < 4; ++b) {
                const auto rgb = yuv_to_rgb(kDemoCpuBars[b]);
                expect_rgb(f.at(160 * b + 80, 240), uint32_t(rgb[0] << 16 | rgb[1] << 8 | rgb[2]), 1,
                           "bar " + std::to_string(b));
            }
            bars.push_back(std::move(f));
        }
    }
    ASSERT_GE(scene.size(), 3u) << r.err;
    EXPECT_NE(scene[1].px, scene[2].px);
    // The CPU's frame shows for DEMO_CPU_FRAME_FIELDS fields, less the 8 presents
    // a recent copy to the scanned address keeps its picture: several dumps on
    // an idle machine, at least one on a loaded one.
    EXPECT_GE(bars.size(), 1u) << r.err;

    // The demo's peeks of its last frame: the background keeps the clear colour
    // and the far depth, and so do the bar's left half and the rows under the
    // floor's scissor; the bar's right half has its colour, with the depth
    // untouched; the panel and the picture of the copy are drawn; the far floor
    // is all fog.
    auto peek = [&](uint32_t i) {
        const std::regex line("demo: peek " + hex8(kDemoPeeks[i].x) + " " + hex8(kDemoPeeks[i].y) +
                              " ([0-9A-F]{8}) ([0-9A-F]{8})\n");
        std::smatch p;
        EXPECT_TRUE(std::regex_search(r.out, p, line)) << i << "\n" << r.out;
        return std::pair<uint32_t, uint32_t>(std::stoul(p[1].str(), nullptr, 16), std::stoul(p[2].str(), nullptr, 16));
    };
    using V = std::pair<uint32_t, uint32_t>;
    const V background{0xFF000000 | clear, 0xFFFFFF};
    EXPECT_EQ(peek(0), background);
    EXPECT_NE(peek(1).first, background.first);
    EXPECT_LT(peek(1).second, 0xFFFFFFu);
    EXPECT_EQ(peek(3), background);
    EXPECT_EQ(peek(4), V(0xFF000000 | DEMO_BAR_RGB, 0xFFFFFF));
    EXPECT_NE(peek(5).first, background.first);
    EXPECT_EQ(peek(6), background);
    EXPECT_EQ(peek(7).first, 0xFF000000 | DEMO_FOG_RGB);
    EXPECT_LT(peek(7).second, 0xFFFFFFu);
}

namespace {

// TOVRIK_DRAWLOG with TOVRIK_EFBDUMP: drawlog.txt in the working folder, a
// line per draw of the dump frame in the order drawn, with the same "\n" line
// ends on every host.
TEST(DemoRun, TheDrawLogHasALinePerDrawOfTheDumpFrame) {
    const std::string dir = test_dir("drawlog");
    RunResult r = run_program(PLUMBROOK_EXE, {DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-card"},
                              {"PLUMBROOK_DEMO_SOUND=0", "SDL_AUDIO_DRIVER=dummy", "TOVRIK_EFBDUMP=10",
                               "TOVRIK_DRAWLOG=1", std::string("SDL_VIDEO_DRIVER=") + test_video_driver()},
                              120, false, "", dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string g = "(-?[0-9.]+(e[-+][0-9]+)?|-?inf|-?nan)";
    const std::regex line("([0-9]+) prim [0-9A-F]{2} n [0-9]+ zm [0-9A-F]+ cm [0-9A-F]+ pix [0-9A-F]+ at [0-9A-F]+ "
                          "ztex [0-9A-F]+ fog [0-9A-F]+ \\| vp( " + g + "){6} \\| proj[01]( " + g + "){6} \\| "
                          "mtx [0-9]+ obj( " + g + "){3} eye( " + g + "){3} ndc( " + g + "){2} w " + g +
                          " \\| tev [0-9]+ chans [0-9]+");
    const std::string log = read_file(dir + "/drawlog.txt");
    ASSERT_FALSE(log.empty()) << r.err;
    EXPECT_EQ(log.back(), '\n');
    long previous = -1;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string l = log.substr(at, end - at);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << testing::PrintToString(l);
        const long draw = std::stol(m[1]);
        EXPECT_GT(draw, previous) << l;
        previous = draw;
    }
}

}  // namespace
