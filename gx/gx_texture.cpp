// The texture cache: keyed by address, format, size, levels and palette, with
// the content hash telling a changed texture from an unchanged one. Nothing
// is ever evicted: the renderer keeps one texture per id.
#include "gx/gx_texture.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/glyphs.h"
#include "frontend/video.h"
#include "gx/gx_hash.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gxtex.h"
#include "platform/platform.h"
#include "render/png.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

namespace {

// Works out which textures a draw needs and records an upload or a bind where the renderer's state
// has to change. sync_textures picks the maps that are both used and dirty, and bind_map resolves
// each one, first as an intact frame buffer copy, then as a texture decoded from guest memory.
// TexKey finds the entry in tcache, whose content is hashed again only after tex_gen has moved.
// map_bound lets repeated binds be skipped; it is reset together with tcache because ids start
// again at 1.
struct TexKey {
    uint32_t address, shape, levels;
    uint64_t palette_hash;
    bool operator==(const TexKey&) const = default;
};

// Collisions cost only time, since the map still compares whole keys.
struct TexKeyHash {
    size_t operator()(const TexKey& k) const {
        uint64_t h = (uint64_t(k.address) << 32 | k.shape) * 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 29) ^ k.levels ^ k.palette_hash);
    }
};

// What was last uploaded under an id: its content hash, the tex_gen at which that hash was last
// checked, and the glyph epoch last applied.
struct TexEntry {
    uint32_t id = 0;
    uint64_t hash = 0;
    uint32_t generation = 0;
    int glyph_epoch = 0;
};

std::unordered_map<TexKey, TexEntry, TexKeyHash> tcache;
uint32_t tex_next_id = 1;
// What the renderer has bound per map: a texture id, or a copy address + 2^32; 0 for nothing.
uint64_t map_bound[8];

// Ids and addresses both fit in 32 bits, so this bit keeps texture 0x1000 apart from a copy at
// 0x1000.
constexpr uint64_t k_copy_bit = 1ull << 32;
constexpr uint32_t k_max_dumps = 20000;

struct DumpSettings {
    std::string dir;
    long min_texels = 4096;
};

// The environment is read once, on first use. A minimum that is not a number parses as 0, which
// lets every size through.
const DumpSettings& dump_settings() {
    static const DumpSettings s = [] {
        DumpSettings d;
        if (const char* dir = pf_getenv("TOVRIK_TEXDUMP")) d.dir = dir;
        if (const char* min = pf_getenv("TOVRIK_TEXDUMP_MIN")) d.min_texels = std::strtol(min, nullptr, 10);
        return d;
    }();
    return s;
}
// Not cleared by gx_texture_reset, so the limit covers the whole process.
uint32_t dumped = 0;

void dump(uint64_t key, uint32_t format, int w, int h, const uint8_t* rgba) {
    const DumpSettings& s = dump_settings();
    if (s.dir.empty() || dumped >= k_max_dumps || long(w) * h < s.min_texels) return;
    char name[64];
    std::snprintf(name, sizeof name, "/%016llX_f%u_%dx%d.png", (unsigned long long)key, format, w, h);
    const std::string path = s.dir + name;
    std::error_code ec;
    // The name is built from content key, format and size, so a texture already on disk is neither
    // written again nor counted.
    if (std::filesystem::exists(rt_fs_path(path), ec)) return;
    if (write_png(path.c_str(), w, h, rgba)) ++dumped;
}


// The copy's memory still holds what it held when the copy was made.
bool copy_intact(uint32_t a) {
    auto it = g_gx.copies.find(a);
    if (it == g_gx.copies.end() || !gx_in_memory(a, it->second.size)) return false;
    return gx_content_hash(gx_guest(a), size_t(it->second.size)) == it->second.hash;
}

// The early returns for an unusable texture leave map_bound alone and record nothing, so the
// renderer keeps its previous binding.
void bind_map(uint32_t map) {
    const uint32_t* bp = g_gx.bp;
    const uint32_t r = gx_map_offset(map);
    const uint32_t mode0 = bp[BP_TEX_MODE0 + r], mode1 = bp[BP_TEX_MODE1 + r], image0 = bp[BP_TEX_IMAGE0 + r], image1 = bp[BP_TEX_IMAGE1 + r],
                   image3 = bp[BP_TEX_IMAGE3 + r], palette = bp[BP_TEX_PALETTE + r];
    if (image1 & (1u << 21)) gx_warn_once("texture preloaded in TMEM (not modelled), map", map);
    // The register counts in units of 32 bytes: 0x1000 means address 0x20000.
    const uint32_t a = (image3 & 0xFFFFFF) << 5;

    if (copy_intact(a)) {
        if (map_bound[map] != a + k_copy_bit) {
            put<uint8_t>(REC_COPY_BIND);
            put<uint8_t>(uint8_t(map));
            put<uint32_t>(a);
            map_bound[map] = a + k_copy_bit;
        }
        return;
    }

    const uint32_t format = image0 >> 20 & 0xF;
    if (!gxtex_known(format)) {
        gx_warn_once("unknown texture format", format);
        return;
    }
    const int w = int(image0 & 0x3FF) + 1, h = int(image0 >> 10 & 0x3FF) + 1;
    uint32_t levels = 1;
    if (mode0 >> 5 & 3) {
        // The maximum level is in sixteenths and rounds up: 40 (2.5) gives 55 / 16 + 1 = 4 levels.
        // The cap is the full chain down to one texel, 7 levels for a 64-texel side.
        const uint32_t max_lod = mode1 >> 8 & 0xFF;
        const uint32_t full = uint32_t(std::bit_width(uint32_t(std::max(w, h))));
        levels = std::min((max_lod + 15) / 16 + 1, full);
    }
    uint64_t size = 0;
    for (uint32_t l = 0; l < levels; ++l) size += gxtex_size(format, gxtex_level_dim(w, int(l)), gxtex_level_dim(h, int(l)));
    if (a == 0 || !gx_in_memory(a, size)) {
        gx_warn_once("texture outside memory at", a);
        return;
    }

    uint64_t palette_hash = 0;
    const uint8_t* pal = nullptr;
    std::vector<uint8_t> padded;
    const int pal_format = int(palette >> 10 & 3);
    if (gxtex_is_ci(format)) {
        // Palettes start at multiples of 512 bytes. The largest offset, 0x7FE00, lies inside the
        // megabyte gx_init allocates, so the subtraction below does not wrap.
        const size_t offset = size_t(palette & 0x3FF) << 9;
        const size_t wanted = 2 * size_t(gxtex_ci_entries(format));
        const size_t hashed = std::min(wanted, g_gx.tmem.size() - offset);
        pal = g_gx.tmem.data() + offset;
        if (hashed < wanted) {
            gx_warn_once("palette past TMEM's end", uint32_t(offset));
            padded.assign(wanted, 0);
            std::memcpy(padded.data(), pal, hashed);
            pal = padded.data();
        }
        // Mixing in the palette format gives the same palette bytes a different key when they are
        // read as other colours.
        palette_hash = gx_content_hash(g_gx.tmem.data() + offset, hashed) ^ uint64_t(pal_format);
    }

    // Width and height reach 1024 and need 11 bits each, so format, width from bit 4 and height
    // from bit 16 do not overlap.
    const TexKey key{a, format | uint32_t(w) << 4 | uint32_t(h) << 16, levels, palette_hash};
    auto [it, fresh] = tcache.try_emplace(key);
    TexEntry& e = it->second;
    bool changed = fresh;
    if (fresh) {
        e.id = tex_next_id++;
        e.hash = gx_content_hash(gx_guest(a), size_t(size));
        e.generation = g_gx.tex_gen;
    } else if (e.generation != g_gx.tex_gen) {
        // Between invalidations the game's textures are taken as stable.
        const uint64_t hash = gx_content_hash(gx_guest(a), size_t(size));
        changed = hash != e.hash;
        e.hash = hash;
        // Updated even when the hash is the same, so an entry is hashed at most once per
        // generation.
        e.generation = g_gx.tex_gen;
    }

    const uint64_t content_key = e.hash ^ palette_hash;
    if (levels == 1 && e.hash != 0) {
        glyphs_seen(content_key);
        // A known glyph texture is uploaded again once per epoch, though its guest bytes are
        // unchanged, so that glyphs_apply runs on freshly decoded texels.
        if (glyphs_known(content_key) && e.glyph_epoch != glyphs_epoch()) {
            e.glyph_epoch = glyphs_epoch();
            changed = true;
        }
    }

    // An upload also counts as binding the texture to this map, so no REC_TEX_BIND follows it.
    if (changed) {
        ++g_gx.st[ST_TEX_UPLOADS];
        put<uint8_t>(REC_TEX_UPLOAD);
        put<uint8_t>(uint8_t(map));
        put<uint32_t>(e.id);
        put<uint16_t>(uint16_t(w));
        put<uint16_t>(uint16_t(h));
        put<uint8_t>(uint8_t(levels));
        const uint8_t* src = gx_guest(a);
        for (uint32_t l = 0; l < levels; ++l) {
            const int lw = gxtex_level_dim(w, int(l)), lh = gxtex_level_dim(h, int(l));
            const size_t at = grow(size_t(lw) * size_t(lh) * 4);
            // Fetched anew for each level, because grow may move the buffer.
            uint8_t* texels = g_rec.rec.data() + at;
            gxtex_decode(format, lw, lh, src, texels, pal, pal_format);
            if (l == 0) {
                // Dumped before glyphs_apply gets the texels, so the image shows them as decoded.
                dump(content_key, format, w, h, texels);
                if (levels == 1) glyphs_apply(content_key, w, h, texels);
            }
            // Steps by the encoded size, which differs from the four bytes per texel written to
            // the record.
            src += gxtex_size(format, lw, lh);
        }
    } else if (map_bound[map] != e.id) {
        put<uint8_t>(REC_TEX_BIND);
        put<uint8_t>(uint8_t(map));
        put<uint32_t>(e.id);
    }
    map_bound[map] = e.id;
}

}  // namespace

uint8_t gx_used_maps(const uint32_t* bp) {
    const uint32_t genmode = bp[BP_GENMODE];
    uint8_t used = 0;
    const uint32_t stages = (genmode >> 10 & 0xF) + 1;
    for (uint32_t k = 0; k < stages; ++k) {
        // Each order register serves two stages, 12 bits apart: stage 3 reads the upper half of
        // BP_TEV_ORDER + 1. Bit 0x40 enables the map named by the low three bits.
        const uint32_t order = bp[BP_TEV_ORDER + k / 2] >> (k & 1 ? 12 : 0);
        if (order & 0x40) used |= uint8_t(1u << (order & 7));
    }
    // The count field reaches 7, but there are four indirect stages.
    const uint32_t indirect = std::min<uint32_t>(genmode >> 16 & 7, 4);
    for (uint32_t j = 0; j < indirect; ++j) used |= uint8_t(1u << (bp[BP_IND_REFS] >> 6 * j & 7));
    return used;
}

void sync_textures() {
    const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
    const uint8_t todo = gx_used_maps(g_gx.bp) & g_gx.tex_dirty;
    for (uint32_t map = 0; map < 8; ++map)
        if (todo >> map & 1) bind_map(map);
    // Dirty maps this draw does not use stay dirty for a later one: with 0xFF dirty and 0x05 used,
    // maps 0 and 2 are handled and 0xFA remains.
    g_gx.tex_dirty &= uint8_t(~todo);
    if (g_vperf_on) g_vperf[VPERF_TEXTURES] += pf_now_ns() - start;
}

void gx_texture_reset() {
    tcache.clear();
    tex_next_id = 1;
    std::fill(std::begin(map_bound), std::end(map_bound), 0);
}
