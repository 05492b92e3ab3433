// Button-prompt glyphs: the family in force, the box resampler, picture
// loading, icon and sentence compositions on fixture textures with real PNG
// files, and when the skip prompt counts as shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/glyphs.h"
#include "frontend/glyphs_picture.h"
#include "platform/platform.h"
#include "render/png.h"
#include "tests/test_support.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// Texture keys as glyphs_apply and glyphs_seen_at take them. The key alone picks the icon or
// sentence layout, so the pixels of the fixture textures can be made up. The two k_skip keys count
// as the skip prompt; k_sentence_z is a sentence too but does not.
constexpr uint64_t k_icon_a = 0x224C71124E32CA39ull, k_icon_b = 0xD71EA9EC01BCA7E1ull;
constexpr uint64_t k_icon_stick_l = 0x0B059CC075701EC3ull;
constexpr uint64_t k_skip_3b = 0x3BA50AF5868181ECull, k_skip_76 = 0x76EA96385CDF3A97ull;
constexpr uint64_t k_sentence_z = 0x934A539CA47A51DEull;

// Gamepad types as glyphs_connected and glyphs_used take them. In the tests below -1 means no pad
// for the first and the keyboard for the second, and -2 means no input yet.
constexpr int k_ps5 = 6, k_xbox_one = 3, k_switch_pro = 7, k_gamecube = 11;

// A w x h texture filled with one colour: RGBA, four bytes a pixel, rows from the top with no
// padding, the layout the helpers below index into.
std::vector<uint8_t> solid(int w, int h, Pixel p) {
    std::vector<uint8_t> v(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < v.size(); i += 4) std::copy(p.begin(), p.end(), v.begin() + long(i));
    return v;
}

// The byte offset is (y * w + x) * 4, so w has to be the width the buffer was made with. In a
// 432-wide texture, (396, 30) starts at byte 53424. Nothing checks the range.
Pixel at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// Overwrites all four channels, alpha included; it does not blend.
void put(std::vector<uint8_t>& px, int w, int x, int y, Pixel p) {
    std::copy(p.begin(), p.end(), px.begin() + long((size_t(y) * size_t(w) + size_t(x)) * 4));
}

// ASSERT_TRUE needs a void function and returns from this helper alone, so SetUp carries on with
// its next picture. GoogleTest then skips the test body because a fatal failure was recorded.
void write_picture(const std::string& path, int w, int h, Pixel p) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::vector<uint8_t> px = solid(w, h, p);
    ASSERT_TRUE(write_png(path.c_str(), w, h, px.data()));
}

// Flat colours let a single probed pixel tell which picture was drawn. k_half_red is the one that
// is not opaque, and it is there for the blending test.
constexpr Pixel k_red{255, 0, 0, 255}, k_blue{0, 0, 255, 255}, k_green{0, 255, 0, 255};
constexpr Pixel k_white{255, 255, 255, 255}, k_half_red{255, 0, 0, 128}, k_yellow{255, 255, 0, 255};

// The working folder of a test holds textures/buttons/ with the same small
// pictures in every test, so the glyph caches, which live for the process,
// agree with the files whichever test ran first. stick_l is missing on purpose.
class Glyphs : public testing::Test {
protected:
    // The sizes are chosen for the checks below: 4 x 4 fills an icon's square, 8 x 4 shows whether
    // the aspect is kept, and pictures 20 high go into a sentence unscaled. The working folder
    // changes last, once all the files are written.
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        const std::string dir = test_dir("cwd");
        const std::string b = dir + "/textures/buttons/";
        write_picture(b + "xbox/a.png", 4, 4, k_red);
        write_picture(b + "xbox/b.png", 4, 4, k_blue);
        write_picture(b + "xbox/l.png", 8, 4, k_yellow);
        write_picture(b + "xbox/start.png", 10, 20, k_white);
        write_picture(b + "xbox/z.png", 10, 20, k_half_red);
        write_picture(b + "switch/a.png", 4, 4, k_green);
        write_picture(b + "switch/b.png", 4, 4, k_yellow);
        write_picture(b + "keyboard/start.png", 20, 20, k_green);
        // The keyboard folder has an "a" as well, so when the keyboard family leaves the game's
        // icon alone, that is the rule at work and not a picture that could not be found.
        write_picture(b + "keyboard/a.png", 4, 4, k_red);
        std::filesystem::current_path(dir);
    }
    // The working folder, the style and the device state belong to the whole process, so they are
    // put back for tests that do not use this fixture. The glyph caches are left as they are.
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        glyphs_init("auto", true);
        glyphs_used(-2);
        glyphs_connected(-1);
    }
    std::filesystem::path old_cwd_;
};

// ---- family in force ----

TEST(GlyphsFamily, StyleAndDevicesPickTheFamily) {
    // One row is the style from the settings, the pad connected, the device used last, and the
    // family that must come out.
    struct Case {
        const char* style;
        int connected, used;
        int family;
    };
    // The rows spell out the precedence. A forced style ignores the devices. With "auto" the
    // device used last decides, the connected pad counts only while used is -2, and with neither
    // the keyboard is taken. Pad types with no family of their own, such as 0 and 12, give Xbox.
    const Case cases[] = {
        {"auto", -1, -2, GLYPHS_KEYBOARD},           // nothing known
        {"auto", -1, -1, GLYPHS_KEYBOARD},           // the keyboard used
        {"auto", k_ps5, -2, GLYPHS_PLAYSTATION},     // a DualSense, no input yet
        {"auto", k_ps5, -1, GLYPHS_KEYBOARD},        // then a key pressed
        {"auto", k_ps5, k_ps5, GLYPHS_PLAYSTATION},  // then the pad touched
        {"auto", 4, -2, GLYPHS_PLAYSTATION},
        {"auto", 5, -2, GLYPHS_PLAYSTATION},
        {"auto", -1, k_switch_pro, GLYPHS_SWITCH},
        {"auto", 10, -2, GLYPHS_SWITCH},
        {"auto", k_gamecube, -2, GLYPHS_ORIGINAL},
        {"auto", 0, -2, GLYPHS_XBOX},
        {"auto", k_xbox_one, -2, GLYPHS_XBOX},
        {"auto", 12, -2, GLYPHS_XBOX},
        {"auto", k_ps5, k_xbox_one, GLYPHS_XBOX},    // the device used last, not the one connected
        {"xbox", k_ps5, -1, GLYPHS_XBOX},
        {"playstation", -1, -1, GLYPHS_PLAYSTATION},
        {"switch", k_ps5, k_ps5, GLYPHS_SWITCH},
        {"original", k_ps5, -1, GLYPHS_ORIGINAL},
        {"Xbox", k_ps5, -2, GLYPHS_PLAYSTATION},     // names are case-sensitive: automatic
        {"", -1, -2, GLYPHS_KEYBOARD},
    };
    // All three inputs are set for each row, so no row depends on what the one before it left
    // behind.
    for (const Case& c : cases) {
        glyphs_init(c.style, true);
        glyphs_connected(c.connected);
        glyphs_used(c.used);
        EXPECT_EQ(glyphs_family(), c.family) << c.style << " connected " << c.connected << " used " << c.used;
    }
    // This test runs without the fixture, so it has to restore the neutral state itself.
    glyphs_init("auto", true);
    glyphs_used(-2);
    glyphs_connected(-1);
}

// The epoch is a counter that lives as long as the process, and other tests move it too, so the
// checks are made relative to the value read at the start. It counts changes of the resulting
// family, not calls: a setter that leaves the family as it was must not move it.
TEST(GlyphsFamily, EpochMovesWhenTheFamilyChanges) {
    glyphs_init("xbox", true);
    int e = glyphs_epoch();
    // Just the face-button mapping differs here, and that alone does not move the epoch.
    glyphs_init("xbox", false);  // same family
    EXPECT_EQ(glyphs_epoch(), e);
    glyphs_connected(k_ps5);     // forced: the family stays
    glyphs_used(k_ps5);
    EXPECT_EQ(glyphs_epoch(), e);
    glyphs_init("auto", true);   // now PlayStation
    EXPECT_EQ(glyphs_epoch(), e + 1);
    glyphs_used(5);              // still PlayStation
    EXPECT_EQ(glyphs_epoch(), e + 1);
    glyphs_used(-1);
    EXPECT_EQ(glyphs_epoch(), e + 2);
    // A refresh moves the epoch although the family is still the keyboard.
    glyphs_refresh();
    EXPECT_EQ(glyphs_epoch(), e + 3);
    glyphs_used(-2);
    glyphs_connected(-1);
}

// ---- resampler ----

TEST(GlyphsResample, BoxFilterWeightedByAlpha) {
    // src holds sw * sh pixels row by row, before fills the target ahead of the call, and want
    // lists the tw * th pixels expected afterwards.
    struct Case {
        const char* what;
        int sw, sh;
        std::vector<Pixel> src;
        int tw, th;
        Pixel before;
        std::vector<Pixel> want;
    };
    const Pixel none{0, 0, 0, 0}, mark{1, 2, 3, 4};
    // Alpha is the plain average over the box, while colour is averaged with alpha as its weight.
    // In the first row alpha is (255 + 255 + 0 + 0) / 4 = 127.5, rounded to 128. In the "3 to 2"
    // row the left pixel covers 1.5 source pixels: (0 * 1 + 90 * 0.5) / 1.5 = 30, and the right
    // one gives (90 * 0.5 + 180) / 1.5 = 150.
    const std::vector<Case> cases = {
        {"2x2 to 1: colour of the visible half, half alpha", 2, 2,
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 0}, {0, 255, 0, 0}}, 1, 1, none, {{128, 0, 128, 128}}},
        {"1 to 2x2: every pixel the source", 1, 1, {{10, 20, 30, 100}}, 2, 2, none,
         {{10, 20, 30, 100}, {10, 20, 30, 100}, {10, 20, 30, 100}, {10, 20, 30, 100}}},
        {"3 to 2: a pixel and a half each", 3, 1, {{0, 0, 0, 255}, {90, 90, 90, 255}, {180, 180, 180, 255}}, 2, 1,
         none, {{30, 30, 30, 255}, {150, 150, 150, 255}}},
        {"a transparent pixel lends no colour", 2, 1, {{200, 0, 0, 51}, {0, 0, 90, 0}}, 1, 1, none, {{200, 0, 0, 26}}},
        {"nothing visible: the target keeps its value", 2, 1, {{200, 0, 0, 0}, {0, 0, 90, 0}}, 1, 1, mark, {mark}},
        {"2 to 3: the middle pixel straddles both", 2, 1, {{0, 0, 0, 255}, {200, 100, 50, 255}}, 3, 1, none,
         {{0, 0, 0, 255}, {100, 50, 25, 255}, {200, 100, 50, 255}}},
    };
    for (const Case& c : cases) {
        GlyphPicture g;
        // The picture is filled in by hand instead of being decoded, because decoding would crop
        // faint edges and change the sizes under test.
        g.w = c.sw, g.h = c.sh;
        for (const Pixel& p : c.src) g.rgba.insert(g.rgba.end(), p.begin(), p.end());
        // The target starts with a known value, which is how the "nothing visible" row can tell an
        // untouched pixel from one written as zero.
        std::vector<uint8_t> out = solid(c.tw, c.th, c.before);
        glyphs_resample(g, c.tw, c.th, out.data());
        for (int i = 0; i < c.tw * c.th; ++i)
            EXPECT_EQ(at(out, c.tw, i % c.tw, i / c.tw), c.want[size_t(i)]) << c.what << ", pixel " << i;
    }
}

// ---- picture loading ----

TEST(GlyphsPicture, CropsToPixelsAboveAlphaEight) {
    // Two visible pixels at opposite corners of the expected box sit in a field of alpha 8, the
    // highest alpha that still counts as invisible; 9 is the lowest that counts.
    const std::string path = test_dir("png") + "/p.png";
    std::vector<uint8_t> px = solid(16, 12, {50, 60, 70, 8});  // alpha 8: not visible
    put(px, 16, 3, 2, {1, 1, 1, 9});
    put(px, 16, 10, 7, {2, 2, 2, 255});
    ASSERT_TRUE(write_png(path.c_str(), 16, 12, px.data()));
    const std::string bytes = read_file(path);
    GlyphPicture g;
    ASSERT_TRUE(glyphs_decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), g));
    // The visible pixels are at (3, 2) and (10, 7), so the box is 10 - 3 + 1 = 8 wide and 7 - 2 +
    // 1 = 6 high.
    EXPECT_EQ(g.w, 8);
    EXPECT_EQ(g.h, 6);
    EXPECT_EQ(at(g.rgba, g.w, 0, 0), (Pixel{1, 1, 1, 9}));
    EXPECT_EQ(at(g.rgba, g.w, 7, 5), (Pixel{2, 2, 2, 255}));
    // Cropping removes just the margins: (7, 0) was (10, 2) in the file, a faint pixel inside the
    // box, and it keeps its value.
    EXPECT_EQ(at(g.rgba, g.w, 7, 0), (Pixel{50, 60, 70, 8}));

    const std::vector<uint8_t> faint = solid(4, 4, {255, 255, 255, 8});
    ASSERT_TRUE(write_png(path.c_str(), 4, 4, faint.data()));
    const std::string faint_bytes = read_file(path);
    // With no visible pixel there is no box, so decoding fails. g still held the 8 x 6 picture, so
    // the zero width shows that a failure clears the old result.
    EXPECT_FALSE(glyphs_decode_png(reinterpret_cast<const uint8_t*>(faint_bytes.data()), faint_bytes.size(), g));
    EXPECT_EQ(g.w, 0);
    // The PNG signature is right but no chunks follow, so the first eight bytes alone must not be
    // enough.
    const std::string junk = "\x89PNG\r\n\x1a\n not really";
    EXPECT_FALSE(glyphs_decode_png(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), g));
}

// ---- icons ----

TEST_F(Glyphs, IconsFollowFamilyAndFaceMapping) {
    // by_label chooses between matching a button by its letter and matching it by its place on the
    // pad; used is the device used last.
    struct Case {
        const char* style;
        bool by_label;
        int used;
        uint64_t key;
        bool replaced;
        Pixel centre;  // when replaced
    };
    // By position the Xbox family swaps a and b, so the game's A gets the blue b.png. A family
    // that keeps the game's icons and a picture that is missing must both leave the texture
    // exactly as it was.
    const Case cases[] = {
        {"xbox", true, -2, k_icon_a, true, k_red},
        {"xbox", false, -2, k_icon_a, true, k_blue},      // position: the pad's B picture
        {"xbox", false, -2, k_icon_b, true, k_red},
        {"switch", false, -2, k_icon_a, true, k_green},   // never exchanged
        {"switch", true, -2, k_icon_b, true, k_yellow},
        {"original", true, -2, k_icon_a, false, {}},
        {"auto", true, -1, k_icon_a, false, {}},           // the keyboard keeps the game's icons
        {"xbox", true, -2, k_icon_stick_l, false, {}},     // no such picture
        {"switch", true, -2, k_icon_stick_l, false, {}},
        {"playstation", true, -2, k_icon_a, false, {}},    // no PlayStation pictures here
    };
    const Pixel game{9, 9, 9, 255};
    for (int pass = 0; pass < 2; ++pass) {  // the second pass comes from the caches
        for (const Case& c : cases) {
            glyphs_init(c.style, c.by_label);
            glyphs_used(c.used);
            // A fresh texture for each case, since glyphs_apply writes in place.
            std::vector<uint8_t> tex = solid(32, 32, game);
            glyphs_apply(c.key, 32, 32, tex.data());
            const std::string what = std::string(c.style) + (c.by_label ? " label " : " position ") +
                                     std::to_string(c.key) + " pass " + std::to_string(pass);
            if (!c.replaced) {
                EXPECT_EQ(tex, solid(32, 32, game)) << what;
                continue;
            }
            // 4 x 4 scaled by min(30 / 4, 30 / 4) to 30 x 30 at (1, 1); the rest transparent.
            EXPECT_EQ(at(tex, 32, 16, 16), c.centre) << what;
            // These are the corners of the 30 x 30 square, columns and rows 1 to 30; the two
            // probes after them fall in the one-pixel border at 0 and 31.
            EXPECT_EQ(at(tex, 32, 1, 1), c.centre) << what;
            EXPECT_EQ(at(tex, 32, 30, 30), c.centre) << what;
            EXPECT_EQ(at(tex, 32, 0, 0), (Pixel{0, 0, 0, 0})) << what;
            EXPECT_EQ(at(tex, 32, 31, 16), (Pixel{0, 0, 0, 0})) << what;
        }
    }
}

TEST_F(Glyphs, IconKeepsItsAspectAndIsCentred) {
    glyphs_init("xbox", true);
    std::vector<uint8_t> tex = solid(32, 32, {9, 9, 9, 255});
    glyphs_apply(0xB3334B4F22DF340Eull, 32, 32, tex.data());  // "l": 8 x 4
    // s = min(30 / 8, 30 / 4) = 3.75: 30 x 15 at (1, 8).
    EXPECT_EQ(at(tex, 32, 1, 8), k_yellow);
    // The far corner: column 1 + 30 - 1 = 30, row 8 + 15 - 1 = 22. Rows 7 and 23 and column 0 lie
    // just outside and must be transparent.
    EXPECT_EQ(at(tex, 32, 30, 22), k_yellow);
    EXPECT_EQ(at(tex, 32, 16, 7)[3], 0);
    EXPECT_EQ(at(tex, 32, 16, 23)[3], 0);
    EXPECT_EQ(at(tex, 32, 0, 15)[3], 0);

    std::vector<uint8_t> tiny = solid(3, 8, {9, 9, 9, 255});  // 3 wide: too small to touch
    glyphs_apply(k_icon_a, 3, 8, tiny.data());
    EXPECT_EQ(tiny, solid(3, 8, {9, 9, 9, 255}));
}

// No other test in this program file draws an icon at 24 x 20. The size matters: the caches
// outlive a test, and one already filled for this size would leave the log line out.
TEST_F(Glyphs, EachIconIsDrawnOnceAndLogged) {
    glyphs_init("xbox", true);
    std::vector<uint8_t> tex = solid(24, 20, {9, 9, 9, 255});
    testing::internal::CaptureStderr();
    glyphs_apply(k_icon_a, 24, 20, tex.data());
    glyphs_apply(k_icon_a, 24, 20, tex.data());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "glyphs: xbox/a drawn at 24x20";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(at(tex, 24, 12, 10), k_red);
}

// ---- sentences ----

// A 432 x 70 sentence: a background, a dark "icon" in the layout's icon band,
// and tail columns each with a colour of their own.
std::vector<uint8_t> sentence_fixture(int h, const Pixel& bg) {
    // Columns divisible by 7 carry a colour made from x and y, so a moved pixel shows where it
    // came from: (399, 43) holds {199, 43, 77, 250}. Other columns, 396 among them, are plain
    // background.
    std::vector<uint8_t> px = solid(432, h, bg);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 432; ++x)
            if (x % 7 == 0) put(px, 432, x, y, {uint8_t(x / 2), uint8_t(y), 77, 250});
    return px;
}

// The sentence is edited in place: the old icon and tail are erased to the background, the glyph
// is drawn from the icon's left edge, and the tail is put back 5 pixels after it. The probes sit
// on both sides of each edge.
TEST_F(Glyphs, SentenceGetsTheStartGlyphAndItsTailMoves) {
    glyphs_init("xbox", true);
    const Pixel bg{10, 20, 30, 200};
    const std::vector<uint8_t> orig = sentence_fixture(70, bg);
    std::vector<uint8_t> tex = orig;
    put(tex, 432, 2, 2, bg);
    // Expected values come from this copy, because the call overwrites the columns the tail is
    // taken from.
    const std::vector<uint8_t> before = tex;
    glyphs_apply(k_skip_3b, 432, 70, tex.data());
    // Layout: icon at 298, rows 22..43; tail 396..399 moves to 298 + 10 + 5.
    // The glyph (10 x 20 white) has its top at (22 + 44) / 2 - 9 = 24.
    struct Probe {
        int x, y;
        Pixel want;
    };
    const Pixel white_keep_alpha{255, 255, 255, 200};
    // The most telling probes lie on the coloured columns. (308, 30) was one, so background there
    // proves the erase, and (316, 43) must now hold the colour of old column 399. The glyph covers
    // columns 298 to 307 and rows 24 to 43.
    const Probe probes[] = {
        {298, 22, bg},                     // erased above the glyph
        {298, 24, white_keep_alpha},       // glyph, the texture's alpha kept
        {307, 43, white_keep_alpha},
        {308, 30, bg},                     // between glyph and moved tail
        {312, 30, bg},
        {313, 30, at(before, 432, 396, 30)},
        {316, 43, at(before, 432, 399, 43)},
        {317, 30, bg},
        {403, 30, bg},                     // erase reaches tail last + 4
        {404, 30, at(before, 432, 404, 30)},
        {298, 21, at(before, 432, 298, 21)},
        {298, 44, at(before, 432, 298, 44)},
        {297, 30, at(before, 432, 297, 30)},
    };
    for (const Probe& p : probes) EXPECT_EQ(at(tex, 432, p.x, p.y), p.want) << p.x << "," << p.y;
}

// The second skip sentence has its glyph at column 3 on a lower line and a separate stretch on the
// upper line that is erased with nothing drawn in its place.
TEST_F(Glyphs, SentenceExtraEraseAndBlending) {
    glyphs_init("xbox", true);
    const Pixel bg{10, 20, 30, 200};
    std::vector<uint8_t> tex = sentence_fixture(70, bg);
    put(tex, 432, 2, 2, bg);
    const std::vector<uint8_t> before = tex;
    glyphs_apply(k_skip_76, 432, 70, tex.data());
    // Extra erase 372..397 (inclusive), rows 22..44 (exclusive).
    EXPECT_EQ(at(tex, 432, 371, 30), at(before, 432, 371, 30));
    EXPECT_EQ(at(tex, 432, 372, 30), bg);
    EXPECT_EQ(at(tex, 432, 397, 44), bg);
    EXPECT_EQ(at(tex, 432, 397, 45), at(before, 432, 397, 45));
    EXPECT_EQ(at(tex, 432, 398, 30), at(before, 432, 398, 30));
    // Glyph top (45 + 67) / 2 - 9 = 47 at column 3.
    EXPECT_EQ(at(tex, 432, 3, 47), (Pixel{255, 255, 255, 200}));
    EXPECT_EQ(at(tex, 432, 3, 46), bg);

    // "z" (10 x 20 red at alpha 128) blends: 255 * 128/255 + 10 * 127/255, and so on.
    std::vector<uint8_t> z = sentence_fixture(70, bg);
    put(z, 432, 2, 2, bg);
    glyphs_apply(k_sentence_z, 432, 70, z.data());
    // Green is 20 * 127 / 255, about 10, and blue is 30 * 127 / 255, about 15; alpha stays the
    // texture's 200. The two probes are the first and last pixels of the 10 x 20 glyph.
    EXPECT_EQ(at(z, 432, 173, 24), (Pixel{133, 10, 15, 200}));
    EXPECT_EQ(at(z, 432, 182, 43), (Pixel{133, 10, 15, 200}));
}

TEST_F(Glyphs, SentenceOfAnotherSizeOrFamilyStaysAlone) {
    const Pixel bg{10, 20, 30, 200};
    glyphs_init("xbox", true);
    // One row too many under a known key: the layout's coordinates hold for 432 x 70, so any other
    // height must come back unchanged.
    std::vector<uint8_t> tall = sentence_fixture(71, bg);
    const std::vector<uint8_t> tall_before = tall;
    glyphs_apply(k_skip_3b, 432, 71, tall.data());
    EXPECT_EQ(tall, tall_before);

    glyphs_init("original", true);
    std::vector<uint8_t> orig = sentence_fixture(70, bg);
    const std::vector<uint8_t> orig_before = orig;
    glyphs_apply(k_skip_3b, 432, 70, orig.data());
    EXPECT_EQ(orig, orig_before);

    // The keyboard family draws sentences with its own "start" (20 x 20 green).
    glyphs_init("auto", true);
    glyphs_used(-1);
    // Stops here if the family is wrong, so that the pixel checks below can fail for drawing
    // reasons only.
    ASSERT_EQ(glyphs_family(), GLYPHS_KEYBOARD);
    std::vector<uint8_t> keys = sentence_fixture(70, bg);
    put(keys, 432, 2, 2, bg);
    glyphs_apply(k_skip_3b, 432, 70, keys.data());
    // The 20-wide glyph covers columns 298 to 317, so 318 is already background.
    EXPECT_EQ(at(keys, 432, 317, 30), (Pixel{0, 255, 0, 200}));
    EXPECT_EQ(at(keys, 432, 318, 30), bg);
    EXPECT_EQ(at(keys, 432, 323, 30), at(sentence_fixture(70, bg), 432, 396, 30));  // 298 + 20 + 5
}

// ---- the shipped pictures ----

TEST(GlyphsArt, EveryFolderHasEveryGlyph) {
    // These are the pictures under BUTTONS_DIR, not the small ones the fixture writes.
    const char* folders[] = {"xbox", "playstation", "switch", "keyboard"};
    const char* names[] = {"a", "b", "l", "r", "stick_l", "stick_r", "start", "z"};
    for (const char* f : folders) {
        // Started anew for each folder: a picture may not repeat within a folder, but two folders
        // may share one.
        std::vector<GlyphPicture> seen;
        for (const char* n : names) {
            const std::string path = std::string(BUTTONS_DIR) + "/" + f + "/" + n + ".png";
            const std::string bytes = read_file(path);
            GlyphPicture g;
            ASSERT_TRUE(glyphs_decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), g)) << path;
            // Big enough to scale down to a 20-pixel line without losing the label.
            EXPECT_GE(g.h, 40) << path;
            // Width and height are those left after cropping, so transparent margins do not help a
            // picture reach 40.
            EXPECT_GE(g.w, 40) << path;
            size_t opaque = 0;
            // Starts at byte 3 to read the alpha of each pixel. More than half must be fully
            // opaque: a 40 x 40 picture has 6400 bytes and so needs over 800 such pixels.
            for (size_t i = 3; i < g.rgba.size(); i += 4) opaque += g.rgba[i] == 255;
            EXPECT_GT(opaque, g.rgba.size() / 4 / 2) << path << ": mostly see-through";
            for (const GlyphPicture& other : seen)
                EXPECT_FALSE(other.w == g.w && other.h == g.h && other.rgba == g.rgba) << path << " repeats a picture";
            seen.push_back(std::move(g));
        }
    }
}

// ---- skip prompt ----

TEST(GlyphsSkipPrompt, ShownFor400MsAndLoggedWhenItComesUp) {
    // Far past anything the real clock gave other tests of this process.
    const int64_t t0 = pf_now_ns() / 1000000 + 1000000000;
    // Times are milliseconds after t0. A step may report a sighting of key at seen, then asks at
    // query whether the prompt is shown.
    struct Step {
        int64_t seen;  // -1: nothing seen at this step
        uint64_t key;
        int64_t query;
        bool shown, logged;
    };
    // The steps build on each other, so their order matters. The limit is exclusive: seen at 300,
    // the prompt is shown at 699 and gone at 700. Logging uses the same gap between sightings, so
    // 1000 to 1399 is silent and 1399 to 1799 logs again.
    const Step steps[] = {
        {-1, 0, 0, false, false},
        {-1, 0, 0, false, false},
        {0, k_icon_a, 0, false, false},      // an icon is no prompt
        {0, k_sentence_z, 0, false, false},  // nor the "z" sentence
        {0, k_skip_3b, 0, true, true},
        {0, k_skip_3b, 399, true, false},
        {300, k_skip_76, 699, true, false},  // seen again: shown on
        {-1, 0, 700, false, false},
        {1000, k_skip_3b, 1000, true, true},   // up again after it was gone
        {1399, k_skip_3b, 1399, true, false},  // 399 ms after the last sighting: not logged again
        {1799, k_skip_3b, 1800, true, true},   // 400 ms after it: logged
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // The capture surrounds the sighting alone, so logged speaks of glyphs_seen_at and not of
        // the query after it.
        testing::internal::CaptureStderr();
        if (s.seen >= 0) glyphs_seen_at(s.key, t0 + s.seen);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("glyphs: skip prompt shown (Start skips)") != std::string::npos, s.logged) << "step " << i;
        EXPECT_EQ(glyphs_skip_prompt_at(t0 + s.query), s.shown) << "step " << i;
    }
}

}  // namespace
