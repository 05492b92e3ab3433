// The overlay in the real executable on the demo title: the menu opened and
// the counter shown from the start (TOVRIK_OVERLAY), read back from the
// dumped frames at three window heights, and the menu worked with real key
// presses on an X server, storing a setting and quitting the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"
#include "tests/x_server.h"

namespace {

struct Png {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    const uint8_t* at(int x, int y) const { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
};

// The last frame the run dumped into dir.
bool last_frame(const std::string& dir, Png& png) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("frame_", 0) == 0) names.push_back(e.path().filename().string());
    if (names.empty()) return false;
    std::sort(names.begin(), names.end());
    return read_png_rgba(dir + "/" + names.back(), png.w, png.h, png.px);
}

std::string rgb_text(const uint8_t* p) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", p[0], p[1], p[2]);
    return text;
}

// The panel's colours at alpha 240 over whatever lies below (at most 15/255 of it).
bool gold(const uint8_t* p) { return p[0] >= 238 && p[1] >= 197 && p[1] <= 216 && p[2] <= 17; }
bool black(const uint8_t* p) { return p[0] <= 17 && p[1] <= 17 && p[2] <= 17; }
bool red(const uint8_t* p) { return p[0] >= 216 && p[0] <= 235 && p[1] >= 14 && p[1] <= 33 && p[2] >= 40 && p[2] <= 60; }

void expect_near(const uint8_t* p, int r, int g, int b, const std::string& what) {
    EXPECT_NEAR(p[0], r, 1) << what << " " << rgb_text(p);
    EXPECT_NEAR(p[1], g, 1) << what << " " << rgb_text(p);
    EXPECT_NEAR(p[2], b, 1) << what << " " << rgb_text(p);
}

// Offscreen with its frames dumped, or with its window on x.
RunResult run_demo(const std::string& dir, const std::string& window, const std::string& overlay,
                   const Xserver* x = nullptr, const std::vector<std::string>& extra_env = {},
                   const std::string& quit_after = "3") {
    // Windowed: without a "fullscreen" line the runtime starts full screen.
    write_file(dir + "/plumbrook.ini", "fullscreen = 0\r\n");
    std::vector<std::string> env = {"PLUMBROOK_DEMO_STAY=1", "SDL_AUDIO_DRIVER=dummy"};
    if (!overlay.empty()) env.push_back("TOVRIK_OVERLAY=" + overlay);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> args = {DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-card", "--quit-after", quit_after,
                                     "--scale", "1", "--window", window, "--keys", dir + "/keys.txt", "--ini",
                                     dir + "/plumbrook.ini"};
    if (x) {
        const std::vector<std::string> on_x = x->env();
        env.insert(env.end(), on_x.begin(), on_x.end());
        return run_program(PLUMBROOK_EXE, args, env, 120);
    }
    env.push_back(std::string("SDL_VIDEO_DRIVER=") + test_video_driver());
    args.insert(args.end(), {"--dump", dir + "/frames", "--dump-every", "30"});
    return run_program(PLUMBROOK_EXE, args, env, 120);
}

struct PanelCase {
    const char* name;
    int w, h;
    int font;  // the font size the window height gives
};

// A 4:3 picture in these windows leaves black bars where the counter (and in
// the tallest, the panel's top edge) lies, so those pixels show their alpha.
const PanelCase k_panels[] = {
    {"h400", 1000, 400, 14},
    {"h720", 1600, 720, 22},
    {"h2160", 1240, 2160, 40},
};

class OverlayFrames : public testing::TestWithParam<PanelCase> {};

TEST_P(OverlayFrames, ThePanelAndTheCounterHaveTheirSizesPlacesColoursAndAlphas) {
    const PanelCase& c = GetParam();
    const std::string dir = test_dir(std::string("ov_frames_") + c.name);
    RunResult r = run_demo(dir, std::to_string(c.w) + "x" + std::to_string(c.h), "mi");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no font for the overlay"), std::string::npos) << r.err;
    Png f;
    ASSERT_TRUE(last_frame(dir + "/frames", f)) << r.err;
    ASSERT_EQ(f.w, c.w);
    ASSERT_EQ(f.h, c.h);

    // The panel: 14 lines (title, 12 rows, hint) of the line height plus 4, half a line above and below.
    const int l = c.font + c.font / 2, L = l + 4, d = L / 2;
    const int pw = std::min(30 * c.font, c.w - 20), ph = 2 * d + 14 * L;
    const int x0 = (c.w - pw) / 2, y0 = std::max((c.h - ph) / 2, 10), x1 = x0 + pw - 1, y1 = y0 + ph - 1;
    const int xm = x0 + pw / 2, ym = y0 + ph / 2;
    // Its three frames from the outside in: gold, black, red, two pixels each.
    const struct {
        int x, y, dx, dy;
        const char* side;
    } edges[] = {{x0, ym, 1, 0, "left"}, {x1, ym, -1, 0, "right"}, {xm, y0, 0, 1, "top"}, {xm, y1, 0, -1, "bottom"}};
    for (const auto& e : edges) {
        SCOPED_TRACE(e.side);
        auto px = [&](int i) { return f.at(e.x + e.dx * i, e.y + e.dy * i); };
        EXPECT_FALSE(gold(px(-1))) << rgb_text(px(-1));
        EXPECT_TRUE(gold(px(0)) && gold(px(1))) << rgb_text(px(0)) << rgb_text(px(1));
        EXPECT_TRUE(black(px(2)) && black(px(3))) << rgb_text(px(2)) << rgb_text(px(3));
        EXPECT_TRUE(red(px(4)) && red(px(5))) << rgb_text(px(4)) << rgb_text(px(5));
    }
    // The selected row ("Resume", under the title) is gold in the middle; the next row is not.
    EXPECT_TRUE(gold(f.at(xm, y0 + d + L + L / 2))) << rgb_text(f.at(xm, y0 + d + L + L / 2));
    EXPECT_FALSE(gold(f.at(xm, y0 + d + 2 * L + L / 2))) << rgb_text(f.at(xm, y0 + d + 2 * L + L / 2));
    // Over black: the panel's alpha is 240 (gold 255, 212, 0 becomes 240, 199.5, 0).
    if (c.h == 2160) expect_near(f.at(xm, y0), 240, 200, 0, "the panel's top edge over black");

    // The counter at (10, 10): five font sizes wide, one line high with half a line
    // above and below; a transparent corner, a 1-pixel border and the fill at alpha 215.
    const int ch = 2 * (l / 2) + l;
    expect_near(f.at(10, 10), 0, 0, 0, "the counter's corner");
    expect_near(f.at(10, 10 + ch / 2), 81, 81, 86, "the counter's border");
    expect_near(f.at(14, 10 + ch / 2), 40, 40, 44, "the counter's fill");
    expect_near(f.at(10 + 5 * c.font - 5, 10 + ch / 2), 40, 40, 44, "the counter's fill, right");
    expect_near(f.at(10 + 5 * c.font + 2, 10 + ch / 2), 0, 0, 0, "right of the counter");
    // Its white text: some pixel of the middle line is light.
    int lightest = 0;
    for (int x = 10; x < 10 + 5 * c.font; ++x) lightest = std::max(lightest, int(f.at(x, 10 + ch / 2)[1]));
    EXPECT_GT(lightest, 150);
}

INSTANTIATE_TEST_SUITE_P(Windows, OverlayFrames, testing::ValuesIn(k_panels),
                         [](const testing::TestParamInfo<PanelCase>& i) { return std::string(i.param.name); });

TEST(OverlayFrames, WithoutTheOverlayNeitherIsDrawn) {
    const std::string dir = test_dir("ov_frames_none");
    RunResult r = run_demo(dir, "1600x720", "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png f;
    ASSERT_TRUE(last_frame(dir + "/frames", f)) << r.err;
    expect_near(f.at(14, 42), 0, 0, 0, "where the counter would be");
    EXPECT_FALSE(gold(f.at(470, 360)) && red(f.at(474, 360))) << "where the panel's edge would be";
}

}  // namespace

namespace {

// Real key presses on the window under Xvfb: F1 opens the menu, VSync is
// switched on and stored, and "Quit game" ends the process through the
// render loop with its closing statistics, long before --quit-after.
TEST(OverlayKeys, TheMenuStoresASettingAndQuitsTheGame) {
    if (!x_tools_installed())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both): no real key presses";
    const std::string dir = test_dir("ov_keys");
    Xserver x(dir);
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    RunResult run;
    std::atomic<bool> over{false};
    std::thread game([&] {
        // Only the menu ends this run; the test gives up on it after 120 s.
        run = run_demo(dir, "640x480", "", &x, {}, "600");
        over.store(true);
    });
    const std::string window = x_find_window(x, "^Plumbrook", over);
    std::string errors;
    auto keys = [&](std::vector<std::string> names) {
        std::vector<std::string> args = {"windowfocus", "--sync", window};
        for (const std::string& n : names) args.insert(args.end(), {"key", "--delay", "150", n, "sleep", "0.3"});
        RunResult k = x.xdotool(args, 30);
        if (k.exit_code != 0) errors += k.err;
    };
    if (!window.empty()) {
        keys({"F1", "Down", "Down", "Return"});
        // Up from VSync to Resume, then round to the last row, "Quit game".
        keys({"Up", "Up", "Up", "Return"});
    }
    game.join();
    ASSERT_FALSE(window.empty()) << "no window named Plumbrook appeared\n" << run.err;
    EXPECT_EQ(errors, "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("video: "), std::string::npos);
    EXPECT_TRUE(std::regex_search(run.err, std::regex(R"(video: \d+ frames, \d+ presents)"))) << run.err;
    EXPECT_EQ(read_file(dir + "/plumbrook.ini"), "fullscreen = 0\r\nvsync = 1\r\n");
}

}  // namespace

namespace {

// With the menu open the game sees no key: J (the Classic Y, the GameCube Y
// 0x0800) pressed only while it is open never reaches the demo's pad word,
// K (X, 0x0400) pressed only while it is closed does. The two alternate until
// the run ends, so the demo reads its pads during both.
TEST(OverlayKeys, TheGameGetsNoInputWhileTheMenuIsOpen) {
    if (!x_tools_installed())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both): no real key presses";
    const std::string dir = test_dir("ov_no_input");
    Xserver x(dir);
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    RunResult run;
    std::atomic<bool> over{false};
    std::thread game([&] {
        run = run_demo(dir, "640x480", "", &x, {"PLUMBROOK_DEMO_PLAY=1"}, "16");
        over.store(true);
    });
    const std::string window = x_find_window(x, "^Plumbrook", over);
    std::string errors;
    auto press = [&](const char* key) {
        RunResult k = x.xdotool(
            {"windowfocus", "--sync", window, "keydown", key, "sleep", "0.4", "keyup", key, "sleep", "0.4"}, 30);
        if (k.exit_code != 0 && !over.load()) errors += k.err;
    };
    while (!window.empty() && !over.load()) {
        press("F1");  // open
        press("j");
        press("j");
        press("F1");  // close
        press("k");
        press("k");
    }
    game.join();
    ASSERT_FALSE(window.empty()) << "no window named Plumbrook appeared\n" << run.err;
    EXPECT_EQ(errors, "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    bool x_seen = false, y_seen = false;
    const std::regex line(R"(demo: pad 0 ([0-9A-F]{8}) )");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it) {
        const uint32_t buttons = uint32_t(std::stoul((*it)[1], nullptr, 16) >> 16);
        x_seen = x_seen || (buttons & 0x0400);
        y_seen = y_seen || (buttons & 0x0800);
    }
    EXPECT_TRUE(x_seen) << run.out;
    EXPECT_FALSE(y_seen) << run.out;
}

}  // namespace
