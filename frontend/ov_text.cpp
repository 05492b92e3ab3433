// FreeType text for the overlay: glyphs rendered once per face, size and code
// point and kept, laid out on one line and blended by coverage.
#include "frontend/ov_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <map>
#include <tuple>

#include "runtime/core.h"

namespace {

// Debian's packages (installed by scripts/setup.sh): Open Sans Semibold for
// "Segoe UI", Roboto Condensed Bold for "Impact"; DejaVu if either is missing.
const char* const k_face_files[2][2] = {
    {"/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
};

struct Glyph {
    int left = 0, top = 0, w = 0, h = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

struct Fonts {
    FT_Library lib = nullptr;
    FT_Face face[2] = {};
    bool ok = false;
    std::map<std::tuple<int, int, uint32_t>, Glyph> glyphs;
    std::map<std::pair<int, int>, std::pair<int, int>> metrics;  // ascent, descent per face and height
};

Fonts& fonts() {
    static Fonts f = [] {
        Fonts n;
        if (FT_Init_FreeType(&n.lib) != 0) {
            rt_log("video: FreeType does not start: the overlay has no text");
            return n;
        }
        n.ok = true;
        for (int i = 0; i < 2; ++i) {
            for (const char* file : k_face_files[i])
                if (!n.face[i] && FT_New_Face(n.lib, file, 0, &n.face[i]) != 0) n.face[i] = nullptr;
            if (!n.face[i]) n.ok = false;
        }
        if (!n.ok)
            rt_log("video: no font for the overlay's text (%s or %s): install fonts-open-sans and "
                   "fonts-roboto-unhinted (scripts/setup.sh)",
                   k_face_files[0][0], k_face_files[1][0]);
        return n;
    }();
    return f;
}

void set_height(FT_Face face, int height) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_CELL;
    req.height = FT_Long(height) << 6;
    FT_Request_Size(face, &req);
}

const Glyph& glyph(int face, int height, uint32_t code) {
    Fonts& f = fonts();
    auto key = std::make_tuple(face, height, code);
    auto it = f.glyphs.find(key);
    if (it != f.glyphs.end()) return it->second;
    Glyph g;
    FT_Face ft = f.face[face];
    set_height(ft, height);
    if (FT_Load_Char(ft, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        g.left = ft->glyph->bitmap_left;
        g.top = ft->glyph->bitmap_top;
        g.w = int(bm.width);
        g.h = int(bm.rows);
        g.advance = int((ft->glyph->advance.x + 32) >> 6);
        g.coverage.resize(size_t(g.w) * size_t(g.h));
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) g.coverage[size_t(y) * g.w + x] = bm.buffer[y * bm.pitch + x];
    }
    return f.glyphs.emplace(key, std::move(g)).first->second;
}

std::pair<int, int> ascent_descent(int face, int height) {
    Fonts& f = fonts();
    auto key = std::make_pair(face, height);
    auto it = f.metrics.find(key);
    if (it != f.metrics.end()) return it->second;
    FT_Face ft = f.face[face];
    set_height(ft, height);
    const std::pair<int, int> m{int((ft->size->metrics.ascender + 32) >> 6),
                                int((-ft->size->metrics.descender + 32) >> 6)};
    return f.metrics.emplace(key, m).first->second;
}

// Code points of UTF-8 text; a byte that starts no sequence stands for itself.
std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        const int n = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = n ? b & (0x3F >> n) : b;
        size_t j = 1;
        for (; j <= size_t(n) && i + j < s.size() && (uint8_t(s[i + j]) & 0xC0) == 0x80; ++j)
            c = c << 6 | (uint8_t(s[i + j]) & 0x3F);
        if (j != size_t(n) + 1) c = b, j = 1;
        out.push_back(c);
        i += j;
    }
    return out;
}

void blend(uint32_t& dst, uint32_t rgb, int a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int(dst >> shift & 0xFF), s = int(rgb >> shift & 0xFF);
        out |= uint32_t((d * (255 - a) + s * a + 127) / 255) << shift;
    }
    dst = out;
}

}  // namespace

bool ov_text_ready() { return fonts().ok; }

void ov_text(OvCanvas& c, OvFace face, int height, const std::string& text, const OvRect& r, OvAlign align,
             uint32_t rgb) {
    if (!ov_text_ready() || height < 1 || text.empty()) return;
    const std::vector<uint32_t> cps = code_points(text);
    int width = 0;
    for (uint32_t cp : cps) width += glyph(face, height, cp).advance;
    const auto [ascent, descent] = ascent_descent(face, height);
    int pen = align == OV_LEFT ? r.x0 : align == OV_RIGHT ? r.x1 - width : r.x0 + (r.x1 - r.x0 - width) / 2;
    const int baseline = r.y0 + (r.y1 - r.y0 - (ascent + descent)) / 2 + ascent;
    const int cx0 = std::max(r.x0, 0), cy0 = std::max(r.y0, 0), cx1 = std::min(r.x1, c.w), cy1 = std::min(r.y1, c.h);
    for (uint32_t cp : cps) {
        const Glyph& g = glyph(face, height, cp);
        for (int y = 0; y < g.h; ++y) {
            const int py = baseline - g.top + y;
            if (py < cy0 || py >= cy1) continue;
            for (int x = 0; x < g.w; ++x) {
                const int px = pen + g.left + x;
                const int a = g.coverage[size_t(y) * g.w + x];
                if (a && px >= cx0 && px < cx1) blend(c.px[size_t(py) * c.w + px], rgb, a);
            }
        }
        pen += g.advance;
    }
}

void ov_outlined(OvCanvas& c, OvFace face, int height, const std::string& text, const OvRect& r, OvAlign align,
                 uint32_t rgb, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= radius * radius + 1)
                ov_text(c, face, height, text, {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}, align, 0);
    ov_text(c, face, height, text, r, align, rgb);
}
