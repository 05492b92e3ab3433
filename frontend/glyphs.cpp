/*
 * Swaps the game's button prompts for pictures of the controller in use, matching textures by a
 * 64-bit content key. The chosen style, the connected pad and the last device used feed one family
 * value, and a change of family raises the epoch so that textures are decoded again. glyphs_apply
 * then either fills a whole icon texture or redraws the button inside a sentence texture, and
 * keeps the result for the next decode. Sightings of the skip prompts are only time-stamped, and
 * the prompt counts as shown while the stamp is fresh. Atomics carry the state between threads;
 * the mutex guards the picture and composition caches.
 */
#include "frontend/glyphs.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "frontend/glyphs_picture.h"
#include "platform/platform.h"
#include "runtime/core.h"

namespace {

// Indexed by GlyphFamily, so the order must follow that enum.
constexpr const char* k_folders[] = {"", "xbox", "playstation", "switch", "keyboard"};
constexpr int64_t k_prompt_ms = 400;
// The columns and rows in k_sentences are pixels of a texture of exactly this size; glyphs_apply
// leaves other sizes alone.
constexpr int k_sentence_w = 432, k_sentence_h = 70;
constexpr int k_sentence_glyph_h = 20;

struct Icon {
    uint64_t key;
    const char* name;
};
constexpr Icon k_icons[] = {
    {0x224C71124E32CA39ull, "a"},       {0xD71EA9EC01BCA7E1ull, "b"},       {0xB3334B4F22DF340Eull, "l"},
    {0x3B7D781FE1F4B0FAull, "r"},       {0x0B059CC075701EC3ull, "stick_l"}, {0xEF7DD5CCBBE97DFCull, "stick_r"},
};

// A sentence texture: where its button icon sits and the text after it.
struct Sentence {
    uint64_t key;
    bool skip;                     // a skip-cutscene prompt
    int left, top, bottom;         // icon: left column, rows top..bottom (exclusive)
    // Text columns to move, both ends included, and the pixels left free between the new icon and
    // that text.
    int tail_first, tail_last, gap;
    int erase_x0, erase_x1, erase_y0, erase_y1;  // extra area; x1 < x0 for none
};
constexpr Sentence k_sentences[] = {
    {0xB30A68DE59916863ull, true, 237, 44, 67, 334, 338, 5, 0, -1, 0, 0},
    {0x3BA50AF5868181ECull, true, 298, 22, 44, 396, 399, 5, 0, -1, 0, 0},
    {0x76EA96385CDF3A97ull, true, 3, 45, 67, 72, 76, 5, 372, 397, 22, 45},
    {0x934A539CA47A51DEull, false, 173, 22, 44, 267, 431, 6, 0, -1, 0, 0},
    {0xFCC9C1CBDB4667CFull, true, 320, 22, 44, 417, 421, 5, 0, -1, 0, 0},
};

// A GlyphFamily that overrides the devices, or -1 to follow them.
std::atomic<int> forced{-1};
std::atomic<bool> by_label{true};
std::atomic<int> connected{-1};
std::atomic<int> last_used{-2};  // -2: nothing used yet
std::atomic<int> family_now{GLYPHS_ORIGINAL};
std::atomic<int> epoch{1};
// The lowest value stands for never seen, so no prompt is reported before the first sighting.
std::atomic<int64_t> skip_seen{std::numeric_limits<int64_t>::min()};

std::mutex mx;
std::map<std::string, GlyphPicture> files;
std::unordered_map<std::string, std::vector<uint8_t>> composed;  // empty: left unchanged

// A forced style wins, then the last device used; the connected pad counts only until something is
// used. With a type 5 pad connected the family is PlayStation at first, and turns to keyboard once
// glyphs_used(-1) arrives. Types without a case of their own fall to Xbox.
int family_of() {
    if (forced.load() >= 0) return forced.load();
    const int used = last_used.load();
    const int t = used == -2 ? connected.load() : used;
    if (t < 0) return GLYPHS_KEYBOARD;
    if (t >= 4 && t <= 6) return GLYPHS_PLAYSTATION;
    if (t >= 7 && t <= 10) return GLYPHS_SWITCH;
    if (t == 11) return GLYPHS_ORIGINAL;
    return GLYPHS_XBOX;
}

void recompute() {
    const int f = family_of();
    // The epoch moves only on a real change, as each step makes the known textures decode again.
    if (family_now.exchange(f) != f) epoch.fetch_add(1);
}

// The picture file for a glyph of family f; with position mapping the
// Classic Controller's A is the right-hand button, which Xbox and
// PlayStation pads label B (Circle), so "a" and "b" trade places there.
std::string glyph_path(int f, std::string name) {
    if (f != GLYPHS_SWITCH && !by_label.load()) {
        if (name == "a") name = "b";
        else if (name == "b") name = "a";
    }
    const std::string rel = std::string(k_folders[f]) + "/" + name + ".png";
    const std::string local = "textures/buttons/" + rel;
    // A picture under the working directory takes precedence over the one shipped beside the
    // program.
    if (SDL_GetPathInfo(local.c_str(), nullptr)) return local;
    const char* base = SDL_GetBasePath();
    return std::string(base ? base : "") + "buttons/" + rel;
}

// Under mx. A picture that failed to load is remembered as empty.
const GlyphPicture& load_picture(const std::string& path) {
    // The new entry starts with width 0 and keeps it if reading or decoding fails, so a bad file
    // is tried once only. References into a std::map stay valid as others are added.
    auto [it, fresh] = files.try_emplace(path);
    if (fresh) {
        std::vector<uint8_t> bytes;
        if (rt_read_file(path, bytes)) glyphs_decode_png(bytes.data(), bytes.size(), it->second);
    }
    return it->second;
}

// Under mx: a cached composition copied over the texture; true when there was one.
bool from_cache(const std::string& ckey, size_t bytes, uint8_t* rgba) {
    const auto it = composed.find(ckey);
    if (it == composed.end()) return false;
    // The empty entry of a failed picture differs in size: the texture stays as it is, yet true
    // stops the caller from trying again.
    if (it->second.size() == bytes) std::copy(it->second.begin(), it->second.end(), rgba);
    return true;
}

// Column x1 is included, row y1 is not; both ranges are clipped to the image.
void fill(std::vector<uint8_t>& px, int w, int h, int x0, int x1, int y0, int y1, const uint8_t* colour) {
    x0 = std::max(x0, 0), x1 = std::min(x1, w - 1), y0 = std::max(y0, 0), y1 = std::min(y1, h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x <= x1; ++x) std::copy_n(colour, 4, &px[(size_t(y) * size_t(w) + size_t(x)) * 4]);
}

std::vector<uint8_t> compose_icon(const GlyphPicture& g, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0);
    // Fits the picture inside a one-pixel margin with its proportions kept. A 100x50 picture in a
    // 32x32 texture gets s = 0.3, so 30x15 pixels at (1, 8), with the rest transparent.
    const double s = std::min(double(w - 2) / g.w, double(h - 2) / g.h);
    const int tw = std::max(1, int(std::lround(g.w * s))), th = std::max(1, int(std::lround(g.h * s)));
    std::vector<uint8_t> scaled(size_t(tw) * size_t(th) * 4, 0);
    glyphs_resample(g, tw, th, scaled.data());
    const int ox = (w - tw) / 2, oy = (h - th) / 2;
    for (int y = 0; y < th; ++y)
        std::copy_n(&scaled[size_t(y) * size_t(tw) * 4], size_t(tw) * 4, &out[(size_t(oy + y) * size_t(w) + size_t(ox)) * 4]);
    return out;
}

std::vector<uint8_t> compose_sentence(const Sentence& s, const GlyphPicture& g, const uint8_t* rgba, int w, int h) {
    // The text is copied from this untouched version, since its new place may overlap the old one
    // and the fills below erase it in out.
    const std::vector<uint8_t> orig(rgba, rgba + size_t(w) * size_t(h) * 4);
    std::vector<uint8_t> out = orig;
    uint8_t bg[4];
    // The pixel at (2, 2) is taken as the background colour for everything erased.
    std::copy_n(&orig[(size_t(2) * size_t(w) + 2) * 4], 4, bg);
    const int e = std::max(1, int(std::lround(double(g.w) * k_sentence_glyph_h / g.h)));
    std::vector<uint8_t> scaled(size_t(e) * k_sentence_glyph_h * 4, 0);
    glyphs_resample(g, e, k_sentence_glyph_h, scaled.data());

    if (s.erase_x1 >= s.erase_x0) fill(out, w, h, s.erase_x0, s.erase_x1, s.erase_y0, s.erase_y1, bg);
    const int tail_last = std::min(s.tail_last, w - 1);
    fill(out, w, h, s.left, std::min(tail_last + 4, w - 1), s.top, s.bottom, bg);

    // Centres the 20 rows on the old icon: rows 44 to 67 give 55 - 9 = 46.
    const int top = (s.top + s.bottom) / 2 - 9;
    for (int y = 0; y < k_sentence_glyph_h; ++y) {
        if (top + y < 0 || top + y >= h) continue;
        for (int x = 0; x < e && s.left + x < w; ++x) {
            const uint8_t* gp = &scaled[(size_t(y) * size_t(e) + size_t(x)) * 4];
            uint8_t* p = &out[(size_t(top + y) * size_t(w) + size_t(s.left + x)) * 4];
            const double a = gp[3] / 255.0;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(gp[c] * a + p[c] * (1 - a)));
        }
    }

    // The text closes up behind the new icon. For the first sentence and a square picture, e is
    // 20, so to = 237 + 20 + 5 = 262 and columns 334 to 338 land on 262 to 266.
    const int to = s.left + e + s.gap;
    for (int y = std::max(s.top, 0); y < std::min(s.bottom, h); ++y)
        for (int x = s.tail_first; x <= tail_last; ++x) {
            const int d = to + x - s.tail_first;
            if (d < 0 || d >= w) continue;
            std::copy_n(&orig[(size_t(y) * size_t(w) + size_t(x)) * 4], 4, &out[(size_t(y) * size_t(w) + size_t(d)) * 4]);
        }
    return out;
}

const Sentence* sentence_of(uint64_t key) {
    for (const Sentence& s : k_sentences)
        if (s.key == key) return &s;
    return nullptr;
}
const Icon* icon_of(uint64_t key) {
    for (const Icon& i : k_icons)
        if (i.key == key) return &i;
    return nullptr;
}

}  // namespace

int glyphs_epoch() { return epoch.load(); }
int glyphs_family() { return family_now.load(); }

bool glyphs_known(uint64_t key) { return icon_of(key) || sentence_of(key); }

void glyphs_seen_at(uint64_t key, int64_t now_ms) {
    const Sentence* s = sentence_of(key);
    if (!s || !s->skip) return;
    // Logs once per appearance, not per draw: sightings at 1000 and 1016 ms log only the first,
    // and one at 1500 logs again.
    if (skip_seen.exchange(now_ms) <= now_ms - k_prompt_ms) rt_log("glyphs: skip prompt shown (Start skips)");
}
void glyphs_seen(uint64_t key) { glyphs_seen_at(key, pf_now_ns() / 1000000); }

// A sighting at 1000 ms counts up to 1399 and no longer at 1400.
bool glyphs_skip_prompt_at(int64_t now_ms) { return skip_seen.load() > now_ms - k_prompt_ms; }
bool glyphs_skip_prompt() { return glyphs_skip_prompt_at(pf_now_ns() / 1000000); }

void glyphs_apply(uint64_t key, int w, int h, uint8_t* rgba) {
    const int f = family_now.load();
    // compose_icon takes two pixels off each side length and needs something left to draw in.
    if (w <= 3 || h <= 3 || f == GLYPHS_ORIGINAL) return;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    const char* folder = k_folders[f];
    std::lock_guard<std::mutex> lock(mx);
    if (const Icon* icon = icon_of(key)) {
        // Single icons keep the game's picture for the keyboard; only sentences get key pictures.
        if (f == GLYPHS_KEYBOARD) return;
        // Mapping and size are part of the key, as both change the result: "xbox/al32x32" is A by
        // label at 32x32.
        const std::string ckey = std::string(folder) + "/" + icon->name + (by_label.load() ? "l" : "p") +
                                 std::to_string(w) + "x" + std::to_string(h);
        if (from_cache(ckey, bytes, rgba)) return;
        const GlyphPicture& g = load_picture(glyph_path(f, icon->name));
        if (g.w == 0) {
            composed[ckey].clear();
            return;
        }
        std::vector<uint8_t>& out = composed[ckey] = compose_icon(g, w, h);
        rt_log("glyphs: %s/%s drawn at %dx%d", folder, icon->name, w, h);
        std::copy(out.begin(), out.end(), rgba);
        return;
    }
    const Sentence* s = sentence_of(key);
    if (!s || w != k_sentence_w || h != k_sentence_h) return;
    const char* name = s->skip ? "start" : "z";
    // No mapping mark is needed, because glyph_path swaps only "a" and "b". No icon name starts
    // with z, so the two kinds of key cannot collide.
    const std::string ckey = std::string(folder) + "/z" + std::to_string(key);
    if (from_cache(ckey, bytes, rgba)) return;
    const GlyphPicture& g = load_picture(glyph_path(f, name));
    if (g.w == 0) {
        composed[ckey].clear();
        return;
    }
    std::vector<uint8_t>& out = composed[ckey] = compose_sentence(*s, g, rgba, w, h);
    rt_log("glyphs: %s/%s drawn into %016llX", folder, name, static_cast<unsigned long long>(key));
    std::copy(out.begin(), out.end(), rgba);
}

void glyphs_init(const std::string& style, bool face_by_label) {
    by_label.store(face_by_label);
    // Any other style, "auto" included, gives -1. A changed face-button mapping alone does not
    // move the epoch; glyphs_refresh does that.
    forced.store(style == "xbox" ? 1 : style == "playstation" ? 2 : style == "switch" ? 3 : style == "original" ? 0 : -1);
    recompute();
}

void glyphs_connected(int type) {
    if (connected.exchange(type) != type) recompute();
}
void glyphs_used(int type) {
    if (last_used.exchange(type) != type) recompute();
}
void glyphs_refresh() { epoch.fetch_add(1); }
