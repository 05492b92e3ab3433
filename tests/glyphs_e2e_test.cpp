// Button prompts end to end: the real executable runs the demo title, whose
// prompt textures carry the keys of the game's own prompts; the dumped frames
// show the pictures of the style in force (the executable's buttons/ folder),
// and Start pressed while the skip prompt shows reaches the game as the skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "frontend/glyphs_picture.h"
#include "tests/test_support.h"

namespace {

// A dumped frame; the 640 x 480 picture fills the 4:3 window (a window, not the
// display's full screen of whatever shape).
struct Frame {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // The window pixel nearest the middle of picture pixel (x, y).
    const uint8_t* at(uint32_t x, uint32_t y) const {
        const double s = double(h) / 480;
        const size_t wx = size_t((x + 0.5) * s), wy = size_t((y + 0.5) * s);
        return px.data() + (wy * size_t(w) + wx) * 4;
    }
};

GlyphPicture shipped(const std::string& folder, const std::string& name) {
    const std::string bytes = read_file(std::string(BUTTONS_DIR) + "/" + folder + "/" + name + ".png");
    GlyphPicture g;
    glyphs_decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), g);
    return g;
}

int luma(const uint8_t* p) { return (2 * p[0] + 5 * p[1] + p[2]) / 8; }

bool near_rgb(const uint8_t* p, uint32_t rgb, int tolerance) {
    return std::abs(p[0] - int(rgb >> 16)) <= tolerance && std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= tolerance &&
           std::abs(p[2] - int(rgb & 0xFF)) <= tolerance;
}

// The scene's frames among the dumps: the corner shows the clear colour.
std::vector<Frame> scene_frames(const std::string& dir) {
    std::vector<Frame> out;
    for (int n = 4;; n += 4) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%06d.png", n);
        Frame f;
        if (!read_png_rgba(dir + name, f.w, f.h, f.px)) break;
        if (f.w * 3 == f.h * 4 && near_rgb(f.at(2, 2), 0x101830, 2)) out.push_back(std::move(f));
    }
    return out;
}

struct StyleCase {
    const char* style;
    const char* icon_folder;      // the icon's picture; null: the game's own
    const char* sentence_folder;  // the sentence's "start"; null: the game's own
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.style; }

class GlyphsRun : public testing::TestWithParam<StyleCase> {};

TEST_P(GlyphsRun, DumpedFramesShowTheStylesPictures) {
    const StyleCase& c = GetParam();
    const std::string dir = test_dir("frames");
    RunResult r = run_plumbrook({DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--quit-after", "12", "--scale", "1",
                                 "--no-card", "--dump", dir, "--dump-every", "4",
                                 "--button-icons", c.style, "--windowed"},
                                {"PLUMBROOK_DEMO_STAY=1", "PLUMBROOK_DEMO_SOUND=0", std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                                 "SDL_AUDIO_DRIVER=dummy"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    char key[17];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(DEMO_PROMPT_SKIP_KEY));
    const bool icon_line = r.err.find("glyphs: xbox/a drawn at 32x32") != std::string::npos;
    EXPECT_EQ(icon_line, c.icon_folder != nullptr) << r.err;
    if (c.sentence_folder)
        EXPECT_NE(r.err.find(std::string("glyphs: ") + c.sentence_folder + "/start drawn into " + key), std::string::npos)
            << r.err;
    else
        EXPECT_EQ(r.err.find(std::string("drawn into ") + key), std::string::npos) << r.err;
    // The game's skip prompt is up for the whole scene. It is said again only
    // after 400 ms unseen, which a loaded machine can make happen between two
    // frames, so how often it is said is left to the timed cases of the
    // glyph tests.
    ASSERT_NE(r.err.find("glyphs: skip prompt shown (Start skips)"), std::string::npos) << r.err;

    const std::vector<Frame> frames = scene_frames(dir);
    ASSERT_GE(frames.size(), 2u) << r.err;
    // The icon: a point of the disk, left of its letter.
    const uint32_t ix = DEMO_PROMPT_ICON_X + 4, iy = DEMO_PROMPT_ICON_Y + 16;
    uint32_t icon_rgb = DEMO_PROMPT_ICON_RGB;
    if (c.icon_folder) {
        const GlyphPicture g = shipped(c.icon_folder, "a");
        ASSERT_GT(g.w, 0);
        const uint8_t* p = &g.rgba[(size_t(g.h / 2) * size_t(g.w) + size_t(g.w * 4 / 30)) * 4];
        icon_rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // The sentence's "!": where the game drew it, or after the new button.
    uint32_t tail = DEMO_PROMPT_SKIP_TAIL_X0;
    if (c.sentence_folder) {
        const GlyphPicture g = shipped(c.sentence_folder, "start");
        ASSERT_GT(g.h, 0);
        tail = DEMO_PROMPT_SKIP_ICON_X + uint32_t(std::lround(g.w * 20.0 / g.h)) + 5;
    }
    const uint32_t row = DEMO_PROMPT_SKIP_Y + 30;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE("scene frame " + std::to_string(i));
        EXPECT_TRUE(near_rgb(f.at(ix, iy), icon_rgb, 8)) << int(f.at(ix, iy)[0]) << " " << int(f.at(ix, iy)[1]) << " "
                                                         << int(f.at(ix, iy)[2]);
        EXPECT_GT(luma(f.at(DEMO_PROMPT_SKIP_X + tail + 1, row)), 200);
        EXPECT_GT(luma(f.at(DEMO_PROMPT_SKIP_X + tail + 2, row)), 200);
        EXPECT_LT(luma(f.at(DEMO_PROMPT_SKIP_X + tail + 8, row)), 80);
        if (c.sentence_folder) {
            // The game's own "!" is gone: panel there now.
            EXPECT_TRUE(near_rgb(f.at(DEMO_PROMPT_SKIP_X + DEMO_PROMPT_SKIP_TAIL_X0 + 1, row), DEMO_PROMPT_PANEL_RGB, 8));
        }
    }
}

// No gamepad and nothing pressed: the keyboard family, which keeps the game's
// icons and draws its own Start into the sentence.
INSTANTIATE_TEST_SUITE_P(Styles, GlyphsRun,
                         testing::Values(StyleCase{"xbox", "xbox", "xbox"}, StyleCase{"auto", nullptr, "keyboard"},
                                         StyleCase{"original", nullptr, nullptr}),
                         [](const testing::TestParamInfo<StyleCase>& i) { return std::string(i.param.style); });

// Start pressed again and again from the script: while the skip prompt shows
// it reaches the game as Z (the skip), the game takes the prompt down, and
// once the prompt has been gone for a while Start is Start again.
TEST(GlyphsRunSkip, StartSkipsWhileThePromptShows) {
    std::string script;
    for (int t = 1; t <= 60; ++t) script += std::to_string(t * 0.5) + ":+ ";
    RunResult r = run_plumbrook({DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--quit-after", "14", "--scale", "1", "--no-card"},
                                {"PLUMBROOK_DEMO_PLAY=1", "PLUMBROOK_DEMO_SOUND=0", std::string("SDL_VIDEO_DRIVER=") + test_video_driver(),
                                 "SDL_AUDIO_DRIVER=dummy", "TOVRIK_PAD=" + script});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("glyphs: skip prompt shown (Start skips)"), std::string::npos) << r.err;
    // Z (0x0010 in the button half) pressed, and the game skips.
    const size_t skipped = r.out.find("demo: pad 0 00908080 80800000\ndemo: cutscene skipped\n");
    ASSERT_NE(skipped, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("demo: cutscene skipped", skipped + 40), std::string::npos) << r.out;
    // Afterwards Start (0x1000) reaches the game.
    EXPECT_NE(r.out.find("demo: pad 0 10808080 80800000\n", skipped), std::string::npos) << r.out;
}

}  // namespace
