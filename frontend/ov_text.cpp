// FreeType text for the overlay: glyphs rendered once per face, size and code
// point and kept, laid out on one line and blended by coverage.
#include "frontend/ov_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <map>
#include <tuple>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

namespace {

// Each face from the first file FreeType opens: the system's own font, the
// stand-in shipped in the program folder's "fonts" (Open Sans Semibold for
// "Segoe UI", Roboto Condensed Bold for "Impact", from Debian's packages), the
// stand-in where those packages put it, then DejaVu.
struct FaceFiles {
    // Bare file names for system and shipped, which open_face joins to a folder; debian is already
    // a full path and is tried as it stands.
    const char* system;
    const char* shipped;
    const char* debian;
};
// Indexed by OvFace, so the order has to follow the enum: the UI face at 0, the Impact one at 1.
const FaceFiles k_face_files[2] = {
    {"seguisb.ttf", "OpenSans-Semibold.ttf", "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf"},
    {"impact.ttf", "RobotoCondensed-Bold.ttf", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf"},
};
// Shared by both faces: when neither finds a closer match, the two look alike but text still
// appears.
const char* const k_last_resort = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// An empty folder gives the bare name, not "/name", which would point at the root. A folder that
// already ends in either kind of slash gets no second one: "a/" and "b" make "a/b".
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// Tries the candidates in order of preference and hands back an open face that the caller then
// owns. When none opens, the result is null and *file keeps its old value, which is how
// ov_face_file comes to return "".
FT_Face open_face(FT_Library lib, OvFace face, const std::string& system_dir, const std::string& program_dir,
                  std::string* file) {
    std::vector<std::string> files;
    // An unknown folder drops its candidate; joined would otherwise yield a bare name, looked up
    // in the working directory.
    if (!system_dir.empty()) files.push_back(joined(system_dir, k_face_files[face].system));
    if (!program_dir.empty()) files.push_back(joined(joined(program_dir, "fonts"), k_face_files[face].shipped));
    files.push_back(k_face_files[face].debian);
    files.push_back(k_last_resort);
    for (const std::string& f : files) {
        FT_Face ft = nullptr;
        // Zero is FreeType's success. A file that exists but is no readable font fails here as
        // well, and the search goes on to the next.
        if (FT_New_Face(lib, f.c_str(), 0, &ft) == 0) {
            if (file) *file = f;
            return ft;
        }
    }
    return nullptr;
}

// One rendered glyph. left and top lead from the pen and the baseline to the bitmap's upper left
// corner, with top counted upwards; coverage holds h rows of w bytes without padding. The default
// values draw nothing and take no width.
struct Glyph {
    int left = 0, top = 0, w = 0, h = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

// The library, the two faces and what has been rendered from them, kept until the process ends.
// Entries are not evicted, so each new text height adds its own set of glyphs. lib can be set
// while ok is false, when a face is missing.
struct Fonts {
    FT_Library lib = nullptr;
    FT_Face face[2] = {};
    bool ok = false;
    // Keyed by face, height and code point. Inserting into a map leaves references to its elements
    // valid, so glyph can return one.
    std::map<std::tuple<int, int, uint32_t>, Glyph> glyphs;
    std::map<std::pair<int, int>, std::pair<int, int>> metrics;  // ascent, descent per face and height
};

// The first call does the opening, inside the initialiser of a local static. It therefore runs
// once: a failure is not retried and its log lines are not repeated.
Fonts& fonts() {
    static Fonts f = [] {
        Fonts n;
        if (FT_Init_FreeType(&n.lib) != 0) {
            rt_log("video: FreeType does not start: the overlay has no text");
            return n;
        }
        n.ok = true;
        const std::string system = pf_system_font_dir(), program = rt_folder_of(pf_exe_path());
        std::string files[2];
        // A missing face clears ok but does not end the loop, so that the log names both when both
        // are missing.
        for (OvFace face : {OV_FACE_UI, OV_FACE_IMPACT}) {
            n.face[face] = open_face(n.lib, face, system, program, &files[face]);
            if (!n.face[face]) {
                n.ok = false;
                rt_log("video: no font for the overlay's text: neither %s among the system's fonts nor %s opens",
                       k_face_files[face].system,
                       joined(joined(program, "fonts"), k_face_files[face].shipped).c_str());
            }
        }
        if (n.ok) rt_log("video: the overlay's text in %s and %s", files[0].c_str(), files[1].c_str());
        return n;
    }();
    return f;
}

// Scales the face so that ascender to descender fills the height, instead of the em square.
// FreeType counts in 1/64 pixel, hence the shift: 20 becomes 1280. The size is state of the face
// itself, so it must be set again before each load or metrics read at another height.
void set_height(FT_Face face, int height) {
    FT_Size_RequestRec req{};
    req.type = FT_SIZE_REQUEST_TYPE_CELL;
    req.height = FT_Long(height) << 6;
    FT_Request_Size(face, &req);
}

// Returns the cached glyph or renders it on first use. The face must be open; ov_text checks
// ov_text_ready before coming here.
const Glyph& glyph(int face, int height, uint32_t code) {
    Fonts& f = fonts();
    auto key = std::make_tuple(face, height, code);
    auto it = f.glyphs.find(key);
    if (it != f.glyphs.end()) return it->second;
    Glyph g;
    FT_Face ft = f.face[face];
    set_height(ft, height);
    // When loading fails the empty glyph is cached all the same: the character is left out without
    // width and not tried again.
    if (FT_Load_Char(ft, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_Bitmap& bm = ft->glyph->bitmap;
        g.left = ft->glyph->bitmap_left;
        g.top = ft->glyph->bitmap_top;
        g.w = int(bm.width);
        g.h = int(bm.rows);
        // Rounds from 1/64 pixel to the nearest whole one: 680 is 10.6 pixels, and (680 + 32) >> 6
        // gives 11.
        g.advance = int((ft->glyph->advance.x + 32) >> 6);
        g.coverage.resize(size_t(g.w) * size_t(g.h));
        // Copied row by row, because FreeType's rows may be padded to a pitch wider than the
        // glyph, and because the next load into this face overwrites its bitmap.
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) g.coverage[size_t(y) * g.w + x] = bm.buffer[y * bm.pitch + x];
    }
    return f.glyphs.emplace(key, std::move(g)).first->second;
}

// Both results are distances from the baseline. FreeType gives the descender as a negative number,
// so it is negated before rounding: -300 becomes (300 + 32) >> 6 = 5.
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
        // The lead byte keeps its low bits, fewer the longer the sequence, and each following byte
        // adds six. For E2 82 AC, n is 2: 0x02, then 0x82, then 0x20AC, the euro sign.
        uint32_t c = n ? b & (0x3F >> n) : b;
        size_t j = 1;
        for (; j <= size_t(n) && i + j < s.size() && (uint8_t(s[i + j]) & 0xC0) == 0x80; ++j)
            c = c << 6 | (uint8_t(s[i + j]) & 0x3F);
        // A sequence cut short by the end of the text or by another kind of byte falls back to its
        // first byte alone. Only that byte is consumed, so C3 followed by "A" gives 0xC3 and then
        // "A".
        if (j != size_t(n) + 1) c = b, j = 1;
        out.push_back(c);
        i += j;
    }
    return out;
}

// Mixes each channel by a, from 0 (dst stays) to 255 (rgb replaces it). Adding 127 rounds the
// division to the nearest: 100 towards 200 at 128 is (12700 + 25600 + 127) / 255 = 150. The byte
// above the three channels comes out as zero.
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

std::string ov_face_file(OvFace face, const std::string& system_dir, const std::string& program_dir) {
    // Needs only the library, not ok, so it can answer even when one of the overlay's own faces is
    // missing.
    FT_Library lib = fonts().lib;
    std::string file;
    if (!lib) return file;
    // Opens a face of its own and closes it at once; the ones held by fonts() are not touched.
    if (FT_Face ft = open_face(lib, face, system_dir, program_dir, &file)) FT_Done_Face(ft);
    return file;
}

void ov_text(OvCanvas& c, OvFace face, int height, const std::string& text, const OvRect& r, OvAlign align,
             uint32_t rgb) {
    // Past this point glyph and ascent_descent use the face without a check, so a missing font has
    // to end the call here.
    if (!ov_text_ready() || height < 1 || text.empty()) return;
    const std::vector<uint32_t> cps = code_points(text);
    int width = 0;
    // The width is the plain sum of advances, without kerning. This pass also fills the cache that
    // the drawing pass reads.
    for (uint32_t cp : cps) width += glyph(face, height, cp).advance;
    const auto [ascent, descent] = ascent_descent(face, height);
    // For a rectangle from 10 to 110 and a width of 40, the pen starts at 10, 70 or 40 for left,
    // right and centre. Text that is too wide starts left of the rectangle when right-aligned or
    // centred, and the clipping cuts it.
    int pen = align == OV_LEFT ? r.x0 : align == OV_RIGHT ? r.x1 - width : r.x0 + (r.x1 - r.x0 - width) / 2;
    // Centres the face's full ascent and descent, not the glyphs at hand, so the baseline does not
    // shift with the letters. With a height of 40, ascent 16 and descent 5 it lies at 9 + 16 = 25.
    const int baseline = r.y0 + (r.y1 - r.y0 - (ascent + descent)) / 2 + ascent;
    // The rectangle cut down to the canvas. This also keeps the index into c.px in range when a
    // rectangle reaches outside the picture.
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
    // The + 1 rounds out small outlines: radius 1 takes in the diagonals and so all 8 neighbours,
    // radius 2 takes 20 offsets and leaves out the four corners. The rectangle moves with the
    // text, so the outline may reach radius pixels beyond r. Every offset is a complete ov_text
    // call, so the cost grows with the square of the radius.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= radius * radius + 1)
                ov_text(c, face, height, text, {r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy}, align, 0);
    // Drawn last, so that the colour covers the black copies beneath it.
    ov_text(c, face, height, text, r, align, rgb);
}
