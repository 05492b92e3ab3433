// The demo title's button prompts, drawn texel by texel, tiled as RGBA8 and
// given the content keys of the game's own prompts through their last word.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "gx/gx_hash.h"
#include "tools/demo_image.h"

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba opaque(uint32_t rgb) { return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}; }

struct Picture {
    uint32_t w, h;
    std::vector<Rgba> px;
    Picture(uint32_t width, uint32_t height, Rgba fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    void set(uint32_t x, uint32_t y, Rgba c) {
        if (x < w && y < h) px[size_t(y) * w + x] = c;
    }
    void rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {  // end-exclusive
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) set(x, y, c);
    }
};

// Capitals of 5 x 7 cells, a row a string.
struct Letter {
    char c;
    const char* rows[7];
};
constexpr Letter k_letters[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {',', {".....", ".....", ".....", ".....", "..##.", "..#..", ".#..."}},
};

// Text with its top left at (x, y), each cell scale x scale texels, one cell apart.
void text(Picture& p, uint32_t x, uint32_t y, const char* s, uint32_t scale, Rgba c) {
    for (; *s; ++s, x += 6 * scale) {
        for (const Letter& l : k_letters) {
            if (l.c != *s) continue;
            for (uint32_t row = 0; row < 7; ++row)
                for (uint32_t col = 0; col < 5; ++col)
                    if (l.rows[row][col] == '#') p.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
        }
    }
}

uint32_t text_width(const char* s, uint32_t scale) { return uint32_t(std::strlen(s)) * 6 * scale - scale; }

// Tiles of 4 x 4 texels, each 32 bytes of alpha and red, then 32 of green and
// blue; texels past the picture repeat its edge.
std::vector<uint8_t> rgba8_tiles(const Picture& p) {
    std::vector<uint8_t> out;
    for (uint32_t by = 0; by < p.h; by += 4)
        for (uint32_t bx = 0; bx < p.w; bx += 4) {
            uint8_t tile[64];
            for (uint32_t t = 0; t < 16; ++t) {
                const uint32_t x = bx + t % 4 < p.w ? bx + t % 4 : p.w - 1, y = by + t / 4 < p.h ? by + t / 4 : p.h - 1;
                const Rgba c = p.px[size_t(y) * p.w + x];
                tile[2 * t] = c.a;
                tile[2 * t + 1] = c.r;
                tile[32 + 2 * t] = c.g;
                tile[32 + 2 * t + 1] = c.b;
            }
            out.insert(out.end(), tile, tile + 64);
        }
    return out;
}

// The last word of the tiles becomes the one that gives the key.
std::vector<uint8_t> with_key(std::vector<uint8_t> tiles, uint64_t key) {
    const uint64_t w = gx_content_hash_last_word(tiles.data(), tiles.size(), key);
    for (int b = 0; b < 8; ++b) tiles[tiles.size() - 8 + size_t(b)] = uint8_t(w >> 8 * b);
    if (gx_content_hash(tiles.data(), tiles.size()) != key) {
        std::fprintf(stderr, "make_demo_disc: a prompt does not take its key\n");
        std::exit(1);
    }
    return tiles;
}

}  // namespace

std::vector<uint8_t> demo_prompt_icon() {
    Picture p(DEMO_PROMPT_ICON_W, DEMO_PROMPT_ICON_H, {0, 0, 0, 0});
    for (uint32_t y = 0; y < p.h; ++y)
        for (uint32_t x = 0; x < p.w; ++x) {
            const int dx = 2 * int(x) + 1 - int(p.w), dy = 2 * int(y) + 1 - int(p.h);
            if (dx * dx + dy * dy <= 30 * 30) p.set(x, y, opaque(DEMO_PROMPT_ICON_RGB));
        }
    text(p, (p.w - text_width("A", 3)) / 2, (p.h - 21) / 2, "A", 3, opaque(DEMO_PROMPT_TEXT_RGB));
    // The forged word is the green and blue of the last row's last four texels.
    for (uint32_t x = p.w - 4; x < p.w; ++x)
        if (p.px[size_t(p.h - 1) * p.w + x].a != 0) {
            std::fprintf(stderr, "make_demo_disc: the icon's corner is not transparent\n");
            std::exit(1);
        }
    return with_key(rgba8_tiles(p), DEMO_PROMPT_ICON_KEY);
}

std::vector<uint8_t> demo_prompt_skip() {
    Picture p(DEMO_PROMPT_SKIP_W, DEMO_PROMPT_SKIP_H, opaque(DEMO_PROMPT_PANEL_RGB));
    const Rgba ink = opaque(DEMO_PROMPT_TEXT_RGB);
    const uint32_t top = DEMO_PROMPT_SKIP_ICON_TOP, bottom = DEMO_PROMPT_SKIP_ICON_BOTTOM;
    // "TO SKIP, PRESS" ending 8 texels before the button.
    const char* lead = "TO SKIP, PRESS";
    text(p, DEMO_PROMPT_SKIP_ICON_X - 8 - text_width(lead, 3), top + 1, lead, 3, ink);
    // The console's Start button: a grey bar with its name.
    const uint32_t button_x1 = DEMO_PROMPT_SKIP_TAIL_X0 - 6;
    p.rect(DEMO_PROMPT_SKIP_ICON_X, top, button_x1, bottom, opaque(0xA0A0AA));
    text(p, DEMO_PROMPT_SKIP_ICON_X + (button_x1 - DEMO_PROMPT_SKIP_ICON_X - text_width("START", 2)) / 2,
         top + (bottom - top - 14) / 2, "START", 2, opaque(0x282830));
    // "!" in the tail's columns.
    p.rect(DEMO_PROMPT_SKIP_TAIL_X0, top + 1, DEMO_PROMPT_SKIP_TAIL_X1 + 1, bottom - 7, ink);
    p.rect(DEMO_PROMPT_SKIP_TAIL_X0, bottom - 4, DEMO_PROMPT_SKIP_TAIL_X1 + 1, bottom, ink);
    // The tiles' last row lies under the picture (70 rows in tiles of 4).
    static_assert(DEMO_PROMPT_SKIP_H % 4 != 0);
    return with_key(rgba8_tiles(p), DEMO_PROMPT_SKIP_KEY);
}
