// Draws the button pictures the prompt glyphs put into the game's textures:
// one PNG per family folder and glyph name, shapes anti-aliased by 4 x 4
// supersampling and labels rendered with FreeType.
//
// The picture named "a" is the button that carries the A label on that pad
// (Cross on a PlayStation pad); the runtime exchanges "a" and "b" itself when
// the face buttons go by position. The keyboard's pictures are keycaps of the
// default keys file's Classic Controller bindings.
//
// Usage: make_buttons FACE.ttf OUTPUT_DIR...   (writes OUTPUT_DIR/<folder>/<name>.png)
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/png.h"

namespace {

struct Colour {
    float r, g, b;
};

// Pixels run row by row from the top left, four floats each, and start as transparent black, so
// whatever the shapes leave uncovered stays see-through in the PNG.
struct Canvas {
    int w, h;
    std::vector<float> px;  // straight RGBA, 0..1

    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0.0f) {}

    // Paints colour over the canvas with coverage (0..1) times alpha.
    void over(int x, int y, Colour c, float a) {
        // Clipping here lets shapes and labels run past the border. Rejecting a <= 0 also keeps
        // out_a above zero for the division below.
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        const float out_a = a + p[3] * (1 - a);
        const float src[3] = {c.r, c.g, c.b};
        // Colours are stored unmultiplied, so the old colour is weighted by its own alpha and the
        // sum divided by the new one. White at 0.5 over an empty pixel gives (1 * 0.5 + 0) / 0.5 =
        // 1: the edge stays white and only its alpha drops. p[3] must keep the old alpha until
        // this loop ends.
        for (int k = 0; k < 3; ++k) p[k] = (src[k] * a + p[k] * p[3] * (1 - a)) / out_a;
        p[3] = out_a;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(px.size());
        for (size_t i = 0; i < px.size(); ++i) out[i] = uint8_t(std::lround(std::clamp(px[i], 0.0f, 1.0f) * 255));
        return out;
    }
};

using Shape = std::function<bool(float x, float y)>;

// Tests 16 points per pixel, at offsets 0.125, 0.375, 0.625 and 0.875 each way, and paints the
// share that falls inside as alpha: 8 hits give 0.5. Successive fills composite, so callers draw
// from back to front.
void fill(Canvas& cv, const Shape& inside, Colour c) {
    constexpr int n = 4;
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) hits += inside(x + (sx + 0.5f) / n, y + (sy + 0.5f) / n);
            cv.over(x, y, c, float(hits) / (n * n));
        }
}

Shape disk(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) <= r; };
}
// r is the outer radius and the band grows inwards: r = 24 with width 3 covers distances 21 to 24.
Shape ring(float cx, float cy, float r, float width) {
    return [=](float x, float y) {
        const float d = std::hypot(x - cx, y - cy);
        return d <= r && d >= r - width;
    };
}
// dx and dy measure how far a point lies into a corner zone and are 0 between the zones, so only
// corners are cut. For (2, 2)-(94, 54) with radius 16, the point (4, 4) gives 14 and 14, and 392 >
// 256 puts it outside; (4, 28) gives 14 and 0 and is inside. The radius may be at most half the
// shorter side.
Shape rounded(float x0, float y0, float x1, float y1, float radius) {
    return [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const float dx = std::max({x0 + radius - x, 0.0f, x - (x1 - radius)});
        const float dy = std::max({y0 + radius - y, 0.0f, y - (y1 - radius)});
        return dx * dx + dy * dy <= radius * radius;
    };
}
// A bar of the given width from (ax, ay) to (bx, by), round at its ends.
Shape bar(float ax, float ay, float bx, float by, float width) {
    // Measures the distance to the nearest point of the segment; clamping t to its ends is what
    // rounds them, and makes the bar reach width / 2 beyond each end. The two ends must differ,
    // since the squared length is the divisor.
    return [=](float x, float y) {
        const float vx = bx - ax, vy = by - ay;
        const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
        return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) <= width / 2;
    };
}

// Opened by main before any picture is drawn. text and keycap both change its pixel size, so each
// sets the size it needs first.
FT_Face g_face;

// Label text centred on (cx, cy) by its ink, px pixels high.
void text(Canvas& cv, const std::string& s, float cx, float cy, int px, Colour c) {
    FT_Set_Pixel_Sizes(g_face, 0, FT_UInt(px));
    // A copy of one glyph's coverage, needed because the next FT_Load_Char overwrites the face's
    // single glyph slot. x and y are relative to the start of the baseline, with y growing
    // downwards.
    struct Piece {
        std::vector<uint8_t> cover;
        int x, y, w, h;
    };
    std::vector<Piece> pieces;
    // The ink box starts inside out, so the first glyph with ink sets all four sides.
    int pen = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    for (const char ch : s) {
        if (FT_Load_Char(g_face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = g_face->glyph;
        Piece p{{}, pen + g->bitmap_left, -g->bitmap_top, int(g->bitmap.width), int(g->bitmap.rows)};
        // Rows in the bitmap are pitch bytes apart, which can be more than its width; the copy
        // packs them tightly.
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.cover.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
        if (p.w > 0 && p.h > 0) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x + p.w), y1 = std::max(y1, p.y + p.h);
        }
        // A glyph without ink, such as a space, leaves the box alone but still moves the pen.
        pieces.push_back(std::move(p));
        // Advances are in 1/64 pixel.
        pen += int(g->advance.x >> 6);
    }
    // No glyph had ink, so there is nothing to centre.
    if (x1 <= x0) return;
    // Ink from 3 to 27 centred on 32 gives ox = 32 - 15 = 17 and lands on 20 to 44. Whole-pixel
    // offsets keep the rendered glyphs sharp.
    const int ox = int(std::lround(cx - (x0 + x1) / 2.0f)), oy = int(std::lround(cy - (y0 + y1) / 2.0f));
    for (const Piece& p : pieces)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) cv.over(ox + p.x + x, oy + p.y + y, c, p.cover[size_t(y * p.w + x)] / 255.0f);
}

constexpr Colour k_white{1, 1, 1}, k_dark{0.12f, 0.12f, 0.14f}, k_grey{0.36f, 0.36f, 0.38f};

Canvas face_button(Colour fill_colour, const std::string& label, Colour label_colour) {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), fill_colour);
    text(cv, label, 32, 32, 40, label_colour);
    return cv;
}
Canvas shoulder(const std::string& label) {
    Canvas cv(96, 56);
    fill(cv, rounded(2, 2, 94, 54, 16), k_grey);
    text(cv, label, 48, 28, 34, k_white);
    return cv;
}
Canvas trigger(const std::string& label) {
    Canvas cv(72, 72);
    fill(cv, rounded(4, 2, 68, 70, 10), k_grey);
    // The lighter band covers the top of the body, and the label is centred lower, at 44, to clear
    // it.
    fill(cv, rounded(4, 2, 68, 30, 14), Colour{0.46f, 0.46f, 0.48f});
    text(cv, label, 36, 44, 30, k_white);
    return cv;
}
Canvas stick(const std::string& label) {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), k_grey);
    fill(cv, ring(32, 32, 24, 3), Colour{0.6f, 0.6f, 0.62f});
    text(cv, label, 32, 32, 26, k_white);
    return cv;
}
// The label is not fitted to the pill, so px must be small enough for its length.
Canvas pill(const std::string& label, int px) {
    Canvas cv(136, 48);
    fill(cv, rounded(2, 2, 134, 46, 22), k_dark);
    text(cv, label, 68, 24, px, k_white);
    return cv;
}
// The Xbox menu button: three bars on a dark disk.
Canvas menu_button() {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), k_dark);
    for (const float y : {22.0f, 32.0f, 42.0f}) fill(cv, bar(20, y, 44, y, 5), k_white);
    return cv;
}
Canvas plus_button() {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), k_dark);
    fill(cv, bar(18, 32, 46, 32, 8), k_white);
    fill(cv, bar(32, 18, 32, 46, 8), k_white);
    return cv;
}
Canvas cross_button() {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), k_dark);
    const Colour blue{0.49f, 0.65f, 0.93f};
    fill(cv, bar(19, 19, 45, 45, 6), blue);
    fill(cv, bar(45, 19, 19, 45, 6), blue);
    return cv;
}
Canvas circle_button() {
    Canvas cv(64, 64);
    fill(cv, disk(32, 32, 30), k_dark);
    fill(cv, ring(32, 32, 16, 6), Colour{0.93f, 0.40f, 0.42f});
    return cv;
}
// Measures the label at the size text will draw it, then leaves 14 pixels on either side: an
// advance of 70 gives a width of 98. Short labels get a square 56 x 56 cap.
Canvas keycap(const std::string& label) {
    FT_Set_Pixel_Sizes(g_face, 0, 26);
    int advance = 0;
    for (const char ch : label)
        if (FT_Load_Char(g_face, FT_ULong(uint8_t(ch)), FT_LOAD_DEFAULT) == 0) advance += int(g_face->glyph->advance.x >> 6);
    const int w = std::max(56, advance + 28);
    Canvas cv(w, 56);
    fill(cv, rounded(1, 1, float(w) - 1, 55, 9), Colour{0.35f, 0.35f, 0.37f});
    // The light top face stops at 49 while the dark body runs to 55, which shows as the key's
    // front edge. The label is centred on this face, at 26, not on the canvas.
    fill(cv, rounded(4, 3, float(w) - 4, 49, 7), Colour{0.90f, 0.90f, 0.91f});
    text(cv, label, float(w) / 2, 26, 26, k_dark);
    return cv;
}

struct Picture {
    const char* folder;
    const char* name;
    std::function<Canvas()> draw;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_buttons FACE.ttf OUTPUT_DIR...\n");
        return 2;
    }
    FT_Library ft;
    // The face is opened only if the library initialised, as || stops at the first failure.
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, argv[1], 0, &g_face) != 0) {
        std::fprintf(stderr, "make_buttons: cannot load %s\n", argv[1]);
        return 1;
    }
    const Colour xbox_green{0.24f, 0.62f, 0.24f}, xbox_red{0.80f, 0.18f, 0.17f};
    // The lambdas run in the loop below, when g_face is loaded and the two colours captured by
    // reference are still alive.
    const std::vector<Picture> pictures = {
        {"xbox", "a", [&] { return face_button(xbox_green, "A", k_white); }},
        {"xbox", "b", [&] { return face_button(xbox_red, "B", k_white); }},
        {"xbox", "l", [] { return shoulder("LB"); }},
        {"xbox", "r", [] { return shoulder("RB"); }},
        {"xbox", "stick_l", [] { return stick("LS"); }},
        {"xbox", "stick_r", [] { return stick("RS"); }},
        {"xbox", "start", [] { return menu_button(); }},
        {"xbox", "z", [] { return trigger("RT"); }},
        {"playstation", "a", [] { return cross_button(); }},
        {"playstation", "b", [] { return circle_button(); }},
        {"playstation", "l", [] { return shoulder("L1"); }},
        {"playstation", "r", [] { return shoulder("R1"); }},
        {"playstation", "stick_l", [] { return stick("L3"); }},
        {"playstation", "stick_r", [] { return stick("R3"); }},
        {"playstation", "start", [] { return pill("OPTIONS", 20); }},
        {"playstation", "z", [] { return trigger("R2"); }},
        {"switch", "a", [] { return face_button(k_dark, "A", k_white); }},
        {"switch", "b", [] { return face_button(k_dark, "B", k_white); }},
        {"switch", "l", [] { return shoulder("L"); }},
        {"switch", "r", [] { return shoulder("R"); }},
        {"switch", "stick_l", [] { return stick("LS"); }},
        {"switch", "stick_r", [] { return stick("RS"); }},
        {"switch", "start", [] { return plus_button(); }},
        {"switch", "z", [] { return trigger("ZR"); }},
        {"keyboard", "a", [] { return keycap("Space"); }},
        {"keyboard", "b", [] { return keycap("C"); }},
        {"keyboard", "l", [] { return keycap("Q"); }},
        {"keyboard", "r", [] { return keycap("E"); }},
        {"keyboard", "stick_l", [] { return keycap("WASD"); }},
        {"keyboard", "stick_r", [] { return keycap("RS"); }},  // no key by default
        {"keyboard", "start", [] { return keycap("Esc"); }},
        {"keyboard", "z", [] { return keycap("F"); }},
    };
    int rc = 0;
    for (const Picture& p : pictures) {
        // Each picture is drawn once and the same bytes go to every output directory.
        const Canvas cv = p.draw();
        const std::vector<uint8_t> rgba = cv.bytes();
        for (int i = 2; i < argc; ++i) {
            const std::string dir = std::string(argv[i]) + "/" + p.folder;
            std::filesystem::create_directories(dir);
            const std::string path = dir + "/" + p.name + ".png";
            if (!write_png(path.c_str(), cv.w, cv.h, rgba.data())) {
                std::fprintf(stderr, "make_buttons: cannot write %s\n", path.c_str());
                // A failed write is remembered for the exit code, and the remaining pictures are
                // still attempted.
                rc = 1;
            }
        }
    }
    // The face belongs to the library, so it is released first.
    FT_Done_Face(g_face);
    FT_Done_FreeType(ft);
    return rc;
}
