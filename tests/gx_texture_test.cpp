// Texture binding with the renderer on: commands go through the real gather
// pipe, and the texture records that land in the record buffer are read back
// with a parser of their own and compared with textures decoded from memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frontend/glyphs.h"
#include "frontend/video_queue.h"
#include "gx/gx.h"
#include "gx/gx_hash.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gxtex.h"
#include "hw/hw.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "runtime/ppc_contract.h"
#include "tests/gx_commands.h"
#include "tests/record_parse.h"
#include "tests/test_support.h"

namespace {

using Strings = std::vector<std::string>;

constexpr uint32_t k_tex = 0x01700000;    // physical scratch for textures and palettes

// Texture addresses used by the cache cases; 16 x 16 I8 at each unless said otherwise.
constexpr uint32_t k_a = k_tex, k_b = k_tex + 0x1000, k_c = k_tex + 0x2000;

// Texture map registers: maps 0..3 at base + L, maps 4..7 at base + 0x20 + (L - 4).
uint8_t map_reg(uint8_t base, uint32_t map) { return uint8_t(base + (map < 4 ? map : map + 0x1C)); }

// A texture as the registers describe it. mode0, mode1 and palette are raw register words: the
// palette word has the TMEM unit in its low ten bits and the colour format in the two above.
struct Tex {
    uint32_t address, format;
    int w, h;
    uint32_t mode0 = 0, mode1 = 0, palette = 0;
};

// Width and height are stored less one in ten bits each, so 16 x 16 is written as 15 and 15, with
// the format from bit 20.
Bytes image0(uint32_t map, const Tex& t) {
    return bp_load(map_reg(0x88, map), uint32_t(t.w - 1) | uint32_t(t.h - 1) << 10 | t.format << 20);
}
// The register counts in 32-byte units, so the low five bits of an address are lost and textures
// must be aligned to 32 bytes. k_c, 0x01702000, is sent as 0xB8100.
Bytes image3(uint32_t map, uint32_t address) { return bp_load(map_reg(0x94, map), address >> 5); }
// Writes all five registers of a map, so nothing an earlier texture left in them carries over.
Bytes set_texture(uint32_t map, const Tex& t) {
    return bp_load(map_reg(0x80, map), t.mode0) + bp_load(map_reg(0x84, map), t.mode1) + image0(map, t) +
           image3(map, t.address) + bp_load(map_reg(0x98, map), t.palette);
}
// A palette load of 512 bytes from guest memory into TMEM at unit (512 bytes) dest.
Bytes load_palette(uint32_t source, uint32_t dest) { return bp_load(0x64, source >> 5) + bp_load(0x65, 16u << 10 | dest); }
// A texture copy of 16 x 16 RGB565 (512 bytes) to address.
Bytes copy_to(uint32_t address) {
    // Size and destination go first, because the write to 0x52 is what starts the copy. The size
    // is stored less one, like a texture's.
    return bp_load(0x4A, 15u << 10 | 15) + bp_load(0x4B, address >> 5) + bp_load(0x52, 0x40);
}
// Tells the texture cache that memory may have changed. The cases below look for its effect in the
// records of the draw sent after it.
const Bytes k_invalidate = bp_load(0x66, 0);
// One triangle in vertex format 0 (three float coordinates per vertex).
const Bytes k_draw = Bytes{0x90, 0x00, 0x03} + Bytes(36, 0x3F);

// Guest memory is addressed by virtual address, and physical memory appears from 0x80000000 up.
// MEM2 works too: physical 0x10000000 is at 0x90000000.
uint8_t* guest(uint32_t physical) { return g_mem + 0x80000000u + physical; }

// The same seed always gives the same bytes, so a scenario can put memory back, and a child
// process can rebuild its parent's textures.
void fill(uint32_t physical, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) guest(physical)[i] = uint8_t(rng());
}

// Each level halves the size but never drops below one texel: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x
// 1.
int level_dim(int size, int level) { return std::max(size >> level, 1); }

// Every level of a texture decoded from guest memory, one after the other.
Bytes decode_levels(uint32_t format, int w, int h, int levels, uint32_t address, const uint8_t* palette,
                    int palette_format) {
    Bytes out;
    const uint8_t* src = guest(address);
    for (int l = 0; l < levels; ++l) {
        const int lw = level_dim(w, l), lh = level_dim(h, l);
        // Decoded texels take four bytes each whatever the source format, so three levels of a 64
        // x 64 texture come to 16384 + 4096 + 1024 bytes.
        Bytes level(size_t(lw) * size_t(lh) * 4);
        gxtex_decode(format, lw, lh, src, level.data(), palette, palette_format);
        out.insert(out.end(), level.begin(), level.end());
        // The source advances by the encoded size, which counts whole blocks. For levels smaller
        // than a block this is more than their texels need, and the next level would be read from
        // the wrong place without it.
        src += gxtex_size(format, lw, lh);
    }
    return out;
}

// ---- The record stream, read from the layout the renderer expects ----

using Record = ParsedRecord;

// Wraps the parser of the same name in the global namespace, hence the leading colons. A malformed
// stream fails the test but still returns what the parser gave, so the caller's messages appear as
// well.
std::vector<Record> parse_records(const RecordBuffer& r) {
    bool ok = false;
    std::vector<Record> out = ::parse_records(r.data(), r.size(), &ok);
    if (!ok) ADD_FAILURE() << "malformed record stream";
    return out;
}

// Turns a record into the short text the expectation tables use. The record's word is an id for
// uploads and binds but a physical address for copies, so a copy from k_c reads "copy 0 1702000".
std::string describe(const Record& r) {
    char b[80];
    switch (r.kind) {
    case 4: std::snprintf(b, sizeof b, "upload %u id%u %dx%d L%d", r.map, r.word, r.width, r.height, r.levels); break;
    case 5: std::snprintf(b, sizeof b, "bind %u id%u", r.map, r.word); break;
    case 6: std::snprintf(b, sizeof b, "copy %u %X", r.map, r.word); break;
    default: std::snprintf(b, sizeof b, "kind %u", r.kind);
    }
    return b;
}

bool is_texture(const Record& r) { return r.kind >= 4 && r.kind <= 6; }

// What an upload for map L must carry: the map's texture as its registers
// describe it, decoded from guest memory with the palette in TMEM.
Bytes decode_map(uint32_t map, int levels) {
    // Undoes the packing of image0() and image3() on the live registers. Guest memory and TMEM are
    // read as they are now, so this has to run before the next step changes them. The level count
    // comes from the record itself and is checked through describe() instead.
    const uint32_t* bp = g_gx.bp;
    const uint32_t r = map < 4 ? map : map + 0x1C;
    const uint32_t img0 = bp[0x88 + r], pal = bp[0x98 + r];
    // A TMEM unit is 512 bytes, hence the shift by nine.
    return decode_levels(img0 >> 20 & 0xF, int(img0 & 0x3FF) + 1, int(img0 >> 10 & 0x3FF) + 1, levels,
                         (bp[0x94 + r] & 0xFFFFFF) << 5, g_gx.tmem.data() + ((pal & 0x3FF) << 9),
                         int(pal >> 10 & 3));
}

// Fixture that turns commands into records. draw_with() sends commands plus one triangle, take()
// collects what that produced, and expect_draw() compares the texture records with a list of
// texts. Tests with several cases call SetUp() again to start each from a clean state.
class GxTexture : public GxFifo {
protected:
    GxTexture() : GxFifo(true) {}

    void SetUp() override {
        GxFifo::SetUp();
        // Vertex format 0: three float coordinates; one TEV stage sampling map 0.
        send(cp_load(0x50, 0x200) + cp_load(0x70, 0x9) + bp_load(0x28, 0x40));
        flush();
        // Discards whatever the setup commands recorded, so the first draw of a test sees only its
        // own records.
        take();
    }
    // The records appended since the last call, taken as a hand-over would.
    std::vector<Record> take() {
        // If a hand-over were pending, the records could belong to more than the last draw.
        EXPECT_FALSE(g_rec.submit_pending) << "a hand-over was due";
        RecordBuffer r;
        // The buffer is swapped out and draw_end reset under one lock, so nobody sees the emptied
        // buffer with the old position. Parsing happens afterwards on the local copy, outside the
        // lock.
        hw_run_locked([&] {
            r.swap(g_rec.rec);
            g_rec.draw_end = -1;
        });
        return parse_records(r);
    }
    // Sends commands and one draw; returns the texture records made for that
    // draw, checking that they came before it and that the draw was recorded.
    std::vector<Record> draw_with(const Bytes& commands, const std::string& what) {
        // The triangle follows the commands in the same send, so texture state changed by them is
        // resolved for this draw.
        send(commands + k_draw);
        flush();
        std::vector<Record> recs = take();
        std::vector<Record> textures;
        bool drawn = false;
        for (Record& r : recs) {
            if (r.kind == REC_DRAW) {
                EXPECT_FALSE(drawn) << what << ": more than one draw record";
                // One sub-draw of three vertices: the triangle in k_draw and nothing merged into
                // it.
                EXPECT_EQ(r.subs, std::vector<uint32_t>{3}) << what;
                drawn = true;
            } else if (is_texture(r)) {
                // The renderer works through records in order, so a texture recorded after the
                // draw would come too late for it.
                EXPECT_FALSE(drawn) << what << ": " << describe(r) << " after the draw";
                textures.push_back(std::move(r));
            }
        }
        EXPECT_TRUE(drawn) << what << ": no draw record";
        return textures;
    }
    // Runs one draw and compares its texture records; every upload must hold
    // the map's texture decoded from memory.
    void expect_draw(const Bytes& commands, const Strings& want, const std::string& what) {
        // The list is compared whole, so a missing, extra or reordered record fails, and an empty
        // want demands that the draw caused no texture record.
        Strings got;
        for (const Record& r : draw_with(commands, what)) {
            got.push_back(describe(r));
            if (r.kind == REC_TEX_UPLOAD) {
                // EXPECT_TRUE on the comparison keeps a mismatch from printing thousands of texel
                // bytes.
                EXPECT_TRUE(r.data == decode_map(r.map, r.levels)) << what << ": texels of " << describe(r);
            }
        }
        EXPECT_EQ(got, want) << what;
    }
};

// One draw in a sequence. Steps build on each other: the cache, registers and memory left by one
// are the start of the next.
struct Step {
    const char* what;
    void (*before)();   // CPU writes to guest memory before the commands, or null
    Bytes commands;     // sent ahead of one draw
    Strings want;       // texture records for that draw
};

// Three textures that differ only in address, so image3() alone is enough to switch between them.
const Tex k_i8_a{k_a, GXTEX_I8, 16, 16}, k_i8_b{k_b, GXTEX_I8, 16, 16}, k_i8_c{k_c, GXTEX_I8, 16, 16};

void fill_textures() {
    fill(k_a, 0x1000, 1);
    fill(k_b, 0x1000, 2);
    fill(k_c, 0x1000, 3);
}
// Each of these flips bits in one byte of the 256 a 16 x 16 I8 texture occupies; write_b() takes
// the very last. XOR with a nonzero value guarantees a change, but a second call would undo it.
void write_a() { guest(k_a)[17] ^= 0x5A; }
void write_b() { guest(k_b)[255] ^= 0x5A; }
void write_c() { guest(k_c)[100] ^= 0x5A; }

// A texture whose content is one of the button prompts is decoded again when
// the glyph epoch moves (the prompt style or the device changed), once; any
// other texture is left as it is. The style "original" replaces nothing, so
// every upload still holds the texture as decoded from memory.
TEST_F(GxTexture, KnownPromptIsDecodedAgainWhenTheGlyphEpochMoves) {
    glyphs_init("original", true);
    fill_textures();
    constexpr uint64_t k_prompt_a = 0x224C71124E32CA39ull;
    // Works backwards: given the first 248 bytes, this finds the final eight that make the whole
    // texture hash to the wanted value. They are stored lowest byte first.
    const uint64_t last = gx_content_hash_last_word(guest(k_a), 256, k_prompt_a);
    for (int b = 0; b < 8; ++b) guest(k_a)[248 + b] = uint8_t(last >> 8 * b);
    // The steps mean nothing unless the content really has the prompt's hash, so the test stops
    // here if it does not.
    ASSERT_EQ(gx_content_hash(guest(k_a), 256), k_prompt_a);
    // A lambda without captures converts to the plain function pointer that Step::before holds.
    auto refresh = [] { glyphs_refresh(); };
    // The last step matters most: the epoch moves while B is bound, and A must still be decoded
    // again when it returns. It keeps id1 and is uploaded, where an ordinary return would only
    // bind.
    const std::vector<Step> steps = {
        {"a known prompt", nullptr, set_texture(0, k_i8_a), {"upload 0 id1 16x16 L1"}},
        {"its registers again", nullptr, set_texture(0, k_i8_a), {}},
        {"the epoch moved: decoded again", refresh, image3(0, k_a), {"upload 0 id1 16x16 L1"}},
        {"and only once", nullptr, image3(0, k_a), {}},
        {"another texture", nullptr, image3(0, k_b), {"upload 0 id2 16x16 L1"}},
        {"the epoch moved: the other texture stays", refresh, image3(0, k_b), {}},
        {"the prompt after the move", nullptr, image3(0, k_a), {"upload 0 id1 16x16 L1"}},
    };
    for (const Step& step : steps) {
        if (step.before) step.before();
        expect_draw(step.commands, step.want, step.what);
    }
    // Puts the style back to "auto" for the tests that follow in this process.
    glyphs_init("auto", true);
}

TEST_F(GxTexture, TexturesAreUploadedOnlyWhenNewOrChanged) {
    // Each scenario is a run of draws that follows one cache rule. A known texture that comes back
    // is bound by its id, and changed content is uploaded again under the same id. A write to
    // memory alone is not noticed while the texture sits in the cache; an invalidation makes it
    // check. The destination of a copy gives a "copy" record until memory there is found to have
    // changed.
    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"same texture",
         {
             {"first draw", nullptr, set_texture(0, k_i8_a), {"upload 0 id1 16x16 L1"}},
             {"no register change", nullptr, {}, {}},
             {"the same registers written again", nullptr, set_texture(0, k_i8_a), {}},
         }},
        {"switching between cached textures",
         {
             {"A", nullptr, set_texture(0, k_i8_a), {"upload 0 id1 16x16 L1"}},
             {"B", nullptr, image3(0, k_b), {"upload 0 id2 16x16 L1"}},
             {"back to A", nullptr, image3(0, k_a), {"bind 0 id1"}},
             {"back to B", nullptr, image3(0, k_b), {"bind 0 id2"}},
             {"B read as RGB565 is another texture", nullptr, image0(0, {k_b, GXTEX_RGB565, 16, 16}),
              {"upload 0 id3 16x16 L1"}},
             {"B as I8 again", nullptr, image0(0, k_i8_b), {"bind 0 id2"}},
         }},
        {"invalidation",
         {
             {"A", nullptr, set_texture(0, k_i8_a), {"upload 0 id1 16x16 L1"}},
             {"B", nullptr, image3(0, k_b), {"upload 0 id2 16x16 L1"}},
             {"A written, invalidated while B is bound", write_a, k_invalidate, {}},
             {"A changed: uploaded under its id", nullptr, image3(0, k_a), {"upload 0 id1 16x16 L1"}},
             {"B checked at the invalidation", nullptr, image3(0, k_b), {"bind 0 id2"}},
             {"A", nullptr, image3(0, k_a), {"bind 0 id1"}},
             {"B written without an invalidation: taken as stable", write_b, image3(0, k_b), {"bind 0 id2"}},
             {"the invalidation finds B changed", nullptr, k_invalidate, {"upload 0 id2 16x16 L1"}},
             {"A unchanged after an invalidation", nullptr, k_invalidate + image3(0, k_a), {"bind 0 id1"}},
             {"nothing changed, nothing to bind", nullptr, k_invalidate, {}},
         }},
        {"copy, then an invalidation",
         {
             {"the copy's destination", nullptr, copy_to(k_c) + set_texture(0, k_i8_c), {"copy 0 1702000"}},
             {"still the copy", nullptr, image3(0, k_c), {}},
             {"A", nullptr, image3(0, k_a), {"upload 0 id1 16x16 L1"}},
             {"the copy again", nullptr, image3(0, k_c), {"copy 0 1702000"}},
             {"memory written: loaded from memory", write_c, k_invalidate, {"upload 0 id2 16x16 L1"}},
             {"A", nullptr, image3(0, k_a), {"bind 0 id1"}},
             {"a new copy there", nullptr, copy_to(k_c) + image3(0, k_c), {"copy 0 1702000"}},
         }},
        {"copy, then a register write",
         {
             {"the copy's destination", nullptr, copy_to(k_c) + set_texture(0, k_i8_c), {"copy 0 1702000"}},
             {"memory written, map register written", write_c, image3(0, k_c), {"upload 0 id1 16x16 L1"}},
             {"unchanged since", nullptr, image3(0, k_c), {}},
         }},
    };
    for (const Scenario& s : scenarios) {
        // A second SetUp() empties the cache, so ids count from 1 again in each scenario.
        SetUp();
        // Undoes the bytes that write_a(), write_b() or write_c() changed in the scenario before.
        fill_textures();
        for (const Step& step : s.steps) {
            if (step.before) step.before();
            expect_draw(step.commands, step.want, std::string(s.name) + ", " + step.what);
        }
    }
}

TEST_F(GxTexture, MipmapsLoadTheLevelsTheMaximumLodAsksFor) {
    // mode0 bits 5 and 6 switch mipmapping on, and mode1 holds the maximum lod from bit 8 in
    // sixteenths. 0x20 is lod 2 and needs levels 0 to 2, three in all; 0x21 is just above 2 and
    // needs a fourth. 0xFF asks for more than exist, so 64 x 32 stops at its seventh level, 1 x 1.
    struct Case {
        const char* name;
        Tex tex;
        int levels;
    } cases[] = {
        {"I8 64x64, lod 0x20", {k_tex, GXTEX_I8, 64, 64, 1u << 5, 0x20u << 8}, 3},
        {"mipmaps off", {k_tex, GXTEX_I8, 64, 64, 1u << 4, 0x20u << 8}, 1},
        {"RGBA8, lod 0x21 rounds up", {k_tex, GXTEX_RGBA8, 64, 64, 2u << 5, 0x21u << 8 | 0x10}, 4},
        {"CMPR 64x32, every level", {k_tex, GXTEX_CMPR, 64, 32, 3u << 5, 0xFFu << 8}, 7},
        {"I4 8x2, levels below a block", {k_tex, GXTEX_I4, 8, 2, 1u << 5, 0x30u << 8}, 4},
        {"lod 0", {k_tex, GXTEX_I8, 64, 64, 1u << 5, 0}, 1},
        {"in MEM2", {0x10000000, GXTEX_RGB565, 32, 32, 1u << 5, 0x10u << 8}, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        // 64 KiB is more than the largest case needs with all its levels, so each level is decoded
        // from known random bytes.
        fill(c.tex.address, 0x10000, 7);
        std::vector<Record> recs = draw_with(set_texture(0, c.tex), c.name);
        // An assertion, since recs[0] is read next.
        ASSERT_EQ(recs.size(), 1u) << c.name;
        const Record& r = recs[0];
        char want[64];
        std::snprintf(want, sizeof want, "upload 0 id1 %dx%d L%d", c.tex.w, c.tex.h, c.levels);
        EXPECT_EQ(describe(r), want) << c.name;
        EXPECT_TRUE(r.data == decode_levels(c.tex.format, c.tex.w, c.tex.h, c.levels, c.tex.address, nullptr, 0))
            << c.name;
        // All levels travel in one upload, which counts once.
        EXPECT_EQ(g_gx.st[ST_TEX_UPLOADS], 1u) << c.name;
    }
}

TEST_F(GxTexture, EachPaletteGivesItsOwnTexture) {
    // Each palette load copies 512 bytes, so the three sources lie 0x200 apart without
    // overlapping.
    constexpr uint32_t k_pal1 = k_tex + 0x8000, k_pal2 = k_tex + 0x8200, k_pal3 = k_tex + 0x8400;
    // Unit 0x3FF is the highest that ten bits can name, so two of the cases put the palette at the
    // top of that range.
    struct Case {
        uint32_t format;
        int palette_format;
        uint32_t tmem_unit;
        Strings tail;   // palette 1 with a byte past the first 32 changed
    } cases[] = {
        {GXTEX_CI4, GXTEX_PAL_RGB5A3, 0x000, {}},   // CI4 reads 16 entries only
        {GXTEX_CI4, GXTEX_PAL_IA8, 0x3FF, {}},
        {GXTEX_CI8, GXTEX_PAL_RGB565, 0x100, {"upload 0 id4 16x16 L1"}},
        {GXTEX_CI8, GXTEX_PAL_RGB5A3, 0x3FF, {"upload 0 id4 16x16 L1"}},
    };
    for (const Case& c : cases) {
        SetUp();
        fill(k_a, 0x100, 11);
        fill(k_pal1, 0x200, 12);
        fill(k_pal2, 0x200, 13);
        // The third palette equals the first except for byte 100, which belongs to entry 50. CI4
        // has 16 entries, or 32 bytes, and must not notice; CI8 reads all 256 and must get a new
        // texture.
        std::memcpy(guest(k_pal3), guest(k_pal1), 0x200);
        guest(k_pal3)[100] ^= 0xFF;
        const std::string name = "format " + std::to_string(c.format) + " palette " +
                                 std::to_string(c.palette_format) + " at " + std::to_string(c.tmem_unit);
        const Tex tex{k_a, c.format, 16, 16, 0, 0, c.tmem_unit | uint32_t(c.palette_format) << 10};
        // Formats are numbered 0 to 2, so adding one modulo 3 always gives a different one.
        const int other_format = (c.palette_format + 1) % 3;

        // The loads run in order on one cache. They show that a texture's identity covers both the
        // palette's content and its format: the first palette gets id1 back when it is reloaded,
        // but the same bytes read in another format become id3.
        struct Load {
            const char* what;
            Bytes commands;
            Strings want;
            uint32_t palette;   // where the expected colours come from
            int palette_format;
        } loads[] = {
            {"palette 1", load_palette(k_pal1, c.tmem_unit) + set_texture(0, tex), {"upload 0 id1 16x16 L1"},
             k_pal1, c.palette_format},
            {"palette 2", load_palette(k_pal2, c.tmem_unit), {"upload 0 id2 16x16 L1"}, k_pal2, c.palette_format},
            {"palette 1 again", load_palette(k_pal1, c.tmem_unit), {"bind 0 id1"}, k_pal1, c.palette_format},
            {"palette 1 read in another format",
             bp_load(0x98, c.tmem_unit | uint32_t(other_format) << 10), {"upload 0 id3 16x16 L1"}, k_pal1,
             other_format},
            {"back to the first format", bp_load(0x98, tex.palette), {"bind 0 id1"}, k_pal1, c.palette_format},
            {"palette 1 changed past its first 32 bytes", load_palette(k_pal3, c.tmem_unit), c.tail, k_pal3,
             c.palette_format},
        };
        for (const Load& l : loads) {
            const std::string what = name + ", " + l.what;
            std::vector<Record> recs = draw_with(l.commands, what);
            Strings got;
            for (const Record& r : recs) got.push_back(describe(r));
            EXPECT_EQ(got, l.want) << what;
            for (const Record& r : recs) {
                if (r.kind != REC_TEX_UPLOAD) continue;
                // The expected colours come from the palette in guest memory and not from TMEM, so
                // this also checks that the load put the right bytes there.
                EXPECT_TRUE(r.data == decode_levels(c.format, 16, 16, 1, k_a, guest(l.palette), l.palette_format))
                    << what;
            }
        }
    }
}

TEST_F(GxTexture, OnlyMapsOfActiveStagesAreBound) {
    // used has one bit per map. With two stages, 0x42 | 0x45 << 12 enables maps 2 and 5, so used
    // is 0x24. Indirect stages add the maps named in 0x27, six bits apart, up to the count in
    // genmode: in the case with two of them the third field, map 5, is not counted.
    struct Case {
        const char* name;
        uint32_t genmode;
        uint32_t orders[8];   // BP 0x28..0x2F
        uint32_t indirect;    // BP 0x27
        uint8_t used;
    } cases[] = {
        {"one stage", 0, {0x40}, 0, 0x01},
        {"one stage, disabled", 0, {0x03}, 0, 0x00},
        {"two stages", 1u << 10, {0x42 | 0x45u << 12}, 0, 0x24},
        {"odd stage disabled", 1u << 10, {0x42 | 0x05u << 12}, 0, 0x04},
        {"odd stage enable is bit 18", 1u << 10, {0x03u << 12 | 1u << 18}, 0, 0x08},
        {"a stage past the count", 2u << 10, {0x40 | 0x41u << 12, 0x47 | 0x43u << 12}, 0, 0x83},
        {"sixteen stages", 15u << 10, {0, 0, 0, 0, 0, 0, 0, 0x44u << 12}, 0, 0x10},
        {"two indirect stages", 2u << 16, {0x40}, 6u << 6 | 1 | 5u << 12, 0x43},
        {"indirect only", 1u << 16, {0x00}, 7, 0x80},
        {"seven indirect stages: only four exist", 7u << 16, {0x00}, 1 | 2u << 6 | 3u << 12 | 4u << 18, 0x1E},
    };
    // Two stages to a register, so eight stages sample maps 0 to 7, one each.
    const uint32_t all_orders[4] = {0x40 | 0x41u << 12, 0x42 | 0x43u << 12, 0x44 | 0x45u << 12, 0x46 | 0x47u << 12};
    for (const Case& c : cases) {
        SetUp();
        fill(k_tex, 0x2000, 21);
        Bytes commands = bp_load(0x00, c.genmode) + bp_load(0x27, c.indirect);
        // All eight order registers are written, zeros included, so the enable that SetUp() left
        // in 0x28 cannot leak into a case.
        for (uint8_t k = 0; k < 8; ++k) commands = commands + bp_load(uint8_t(0x28 + k), c.orders[k]);
        for (uint32_t map = 0; map < 8; ++map)
            commands = commands + set_texture(map, {k_tex + 0x400 * map, GXTEX_I8, 8, 8});
        Strings want;
        // Ids are given out in map order as textures are first uploaded, and the counter runs on
        // into the second draw.
        uint32_t id = 1;
        for (uint32_t map = 0; map < 8; ++map)
            if (c.used >> map & 1) want.push_back("upload " + std::to_string(map) + " id" + std::to_string(id++) + " 8x8 L1");
        expect_draw(commands, want, c.name);
        // A map that no stage uses keeps its dirty bit, which is how the next draw that does use
        // it knows it must be loaded.
        EXPECT_EQ(g_gx.tex_dirty, uint8_t(~c.used)) << c.name << ": unused maps must stay dirty";

        // Eight stages over all maps: the maps left dirty are bound now, with no register of theirs written.
        commands = bp_load(0x00, 7u << 10);
        for (uint8_t k = 0; k < 4; ++k) commands = commands + bp_load(uint8_t(0x28 + k), all_orders[k]);
        want.clear();
        // Maps bound by the first draw are unchanged and give no record; only the others appear.
        for (uint32_t map = 0; map < 8; ++map)
            if (!(c.used >> map & 1)) want.push_back("upload " + std::to_string(map) + " id" + std::to_string(id++) + " 8x8 L1");
        expect_draw(commands, want, std::string(c.name) + ", then all maps");
        EXPECT_EQ(g_gx.tex_dirty, 0) << c.name;
    }
}

// The warnings are once per process; these values appear nowhere else in the tests.
TEST_F(GxTexture, FailedMapsWarnOnceAndKeepWhatWasBound) {
    // MEM1 ends at 0x01800000. A 16 x 16 I8 texture takes 256 bytes, so at 0x017FFFE0 it runs over
    // the end, while at 0x017FFF00 its first level fits exactly and only the second falls outside.
    // Address 0 is refused as well.
    struct Case {
        const char* name;
        Tex tex;
        const char* warning;
    } cases[] = {
        {"I8 16x16 at address 0", {0, GXTEX_I8, 16, 16}, "gx: texture outside memory at 0\n"},
        {"past the end of MEM1", {0x017FFFE0, GXTEX_I8, 16, 16}, "gx: texture outside memory at 17FFFE0\n"},
        {"between MEM1 and MEM2", {0x01800000, GXTEX_I8, 8, 4}, "gx: texture outside memory at 1800000\n"},
        {"its second level past MEM1", {0x017FFF00, GXTEX_I8, 16, 16, 1u << 5, 0x10u << 8},
         "gx: texture outside memory at 17FFF00\n"},
        {"unknown format 7", {k_b, 7, 16, 16}, "gx: unknown texture format 7\n"},
        {"unknown format 15", {k_b, 15, 16, 16}, "gx: unknown texture format F\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        fill_textures();
        // Binds a good texture first, so there is something on map 0 for the failed one to leave
        // in place.
        expect_draw(set_texture(0, k_i8_a), {"upload 0 id1 16x16 L1"}, c.name);
        testing::internal::CaptureStderr();
        expect_draw(set_texture(0, c.tex), {}, c.name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
        testing::internal::CaptureStderr();
        // The invalidation makes the map be looked at again, yet the warning must not be repeated.
        expect_draw(set_texture(0, c.tex) + k_invalidate, {}, std::string(c.name) + ", again");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": warned twice";
        // The renderer still has A bound on map 0.
        expect_draw(set_texture(0, k_i8_a), {}, std::string(c.name) + ", back to A");
        // The failed textures did not count as uploads, and going back to A did not need a new
        // one.
        EXPECT_EQ(g_gx.st[ST_TEX_UPLOADS], 1u) << c.name;
    }
}

// ---- Texture dumps: the settings are read once per process, so each run is a fresh child ----

enum DumpOutcome { DUMPED, TOO_SMALL, FILE_EXISTS };

// A texture together with what the dump should do with it: write a file, skip it as too small, or
// leave a file already there.
struct DumpTex {
    Tex tex;
    DumpOutcome outcome;
};

// One child process with its own settings. Its textures are loaded in order, each with a draw, and
// each must count as an upload whether or not it is dumped.
struct DumpRun {
    const char* name;
    const char* min;   // TOVRIK_TEXDUMP_MIN, or null for unset
    std::vector<DumpTex> textures;
};

// googletest finds this by argument type and prints the run's name; without it the parameter would
// be shown as raw bytes.
void PrintTo(const DumpRun& run, std::ostream* os) { *os << run.name; }

// Within the 64 KiB the dump test fills from k_tex, so the palette is random but reproducible.
constexpr uint32_t k_dump_palette = k_tex + 0xF000;
constexpr uint32_t k_dump_tmem_unit = 0x200;

// The minimum counts texels, not bytes, and a texture exactly at it is dumped. RGBA8 8 x 8 takes
// 256 bytes but has 64 texels and is too small for 256, while RGB565 32 x 8 has exactly 256. The
// default run shows the same edge: 64 x 64 is written and 64 x 63 is not.
const DumpRun k_dump_runs[] = {
    {"min256",
     "256",
     {
         {{k_tex, GXTEX_I8, 16, 16}, DUMPED},
         {{k_tex + 0x1000, GXTEX_RGBA8, 8, 8}, TOO_SMALL},
         {{k_tex + 0x2000, GXTEX_RGB565, 32, 8}, DUMPED},
         {{k_tex + 0x3000, GXTEX_CI8, 16, 16, 0, 0, k_dump_tmem_unit | GXTEX_PAL_RGB5A3 << 10}, DUMPED},
         {{k_tex + 0x4000, GXTEX_I8, 32, 32, 1u << 5, 0x20u << 8}, DUMPED},   // level 0 only, 3 levels hashed
         {{k_tex + 0x5000, GXTEX_IA8, 16, 16}, FILE_EXISTS},
     }},
    {"default",
     nullptr,
     {
         {{k_tex, GXTEX_I8, 16, 16}, TOO_SMALL},
         {{k_tex + 0x1000, GXTEX_I8, 64, 64}, DUMPED},
         {{k_tex + 0x3000, GXTEX_RGB5A3, 64, 63}, TOO_SMALL},
     }},
};

// Works out the file name a dump should have: content hash, format number and the size of level 0.
// The hash is taken from guest memory, so the same bytes must be there as when the child loaded
// the texture.
std::string dump_name(const Tex& t) {
    const int levels = t.mode0 >> 5 & 3 ? 3 : 1;   // the only mipmapped case above: 32x32, lod 0x20
    size_t size = 0;
    // The hash covers every level loaded, though the picture holds only the first. The 32 x 32 I8
    // case hashes 1024 + 256 + 64 = 1344 bytes.
    for (int l = 0; l < levels; ++l) size += gxtex_size(t.format, level_dim(t.w, l), level_dim(t.h, l));
    uint64_t key = gx_content_hash(guest(t.address), size);
    // Indexed textures mix in the palette's hash and its format, since the same indices with other
    // colours make another picture. Only the entries the format can reach are hashed, two bytes
    // each.
    if (gxtex_is_ci(t.format))
        key ^= gx_content_hash(guest(k_dump_palette), 2 * gxtex_ci_entries(t.format)) ^ (t.palette >> 10 & 3);
    char name[80];
    std::snprintf(name, sizeof name, "%016llX_f%u_%dx%d.png", (unsigned long long)key, t.format, t.w, t.h);
    return name;
}

// A child that runs the test from the start (not a fork of this process, whose
// settings may already have been read), with the style put back afterwards.
class GxTextureDump : public GxTexture, public testing::WithParamInterface<DumpRun> {
protected:
    void SetUp() override {
        // Saved before it is overwritten; TearDown() restores it once the base fixture has
        // finished.
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        GxTexture::SetUp();
    }
    void TearDown() override {
        GxTexture::TearDown();
        GTEST_FLAG_SET(death_test_style, style);
    }
    std::string style;
};

// The parent prepares memory and files, a child loads the textures and writes the dumps, and the
// parent then inspects the directory. The child exits with 0 only if its upload count equals the
// number of textures.
TEST_P(GxTextureDump, DumpsNewTexturesAsPng) {
    const DumpRun& run = GetParam();
    const std::string dir = test_dir(std::string("texdump_") + run.name);
    // The child runs this line too, and the fixed seed gives it the same bytes. That is why names
    // computed in the parent match the files written by the child.
    fill(k_tex, 0x10000, 31);
    for (const DumpTex& d : run.textures)
        if (d.outcome == FILE_EXISTS) write_file(dir + "/" + dump_name(d.tex), "kept");

    // The child sets the variables before its first texture load.
    EXPECT_EXIT(
        {
            pf_setenv("TOVRIK_TEXDUMP", dir.c_str());
            if (run.min)
                pf_setenv("TOVRIK_TEXDUMP_MIN", run.min);
            else
                pf_unsetenv("TOVRIK_TEXDUMP_MIN");
            send(bp_load(0x64, k_dump_palette >> 5) + bp_load(0x65, 16u << 10 | k_dump_tmem_unit));
            for (const DumpTex& d : run.textures) send(set_texture(0, d.tex) + k_draw);
            flush();
            _exit(g_gx.st[ST_TEX_UPLOADS] == run.textures.size() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    std::set<std::string> want, got;
    // Lists the whole directory, so a dump of a texture that should have been skipped is caught by
    // the final comparison.
    for (const auto& e : std::filesystem::directory_iterator(dir)) got.insert(e.path().filename().string());
    for (const DumpTex& d : run.textures) {
        const std::string name = dump_name(d.tex), path = dir + "/" + name;
        if (d.outcome == TOO_SMALL) continue;
        want.insert(name);
        if (d.outcome == FILE_EXISTS) {
            // The placeholder text must survive, which shows that an existing file of the same
            // name is left alone.
            EXPECT_EQ(read_file(path), "kept") << "an existing file was overwritten";
            continue;
        }
        int w = 0, h = 0;
        Bytes pixels;
        // The size and texel checks below need a decoded picture, so an unreadable file ends the
        // test here.
        ASSERT_TRUE(read_png_rgba(path, w, h, pixels)) << name;
        EXPECT_EQ(w, d.tex.w) << name;
        EXPECT_EQ(h, d.tex.h) << name;
        // Only level 0 is expected in the file, even for the mipmapped texture.
        EXPECT_TRUE(pixels == decode_levels(d.tex.format, d.tex.w, d.tex.h, 1, d.tex.address, guest(k_dump_palette),
                                            int(d.tex.palette >> 10 & 3)))
            << name;
    }
    EXPECT_EQ(got, want);
}

// The run's name becomes the last part of the test's name. googletest accepts only letters, digits
// and underscores there, so new runs need names of that kind.
INSTANTIATE_TEST_SUITE_P(Runs, GxTextureDump, testing::ValuesIn(k_dump_runs),
                         [](const testing::TestParamInfo<DumpRun>& info) { return std::string(info.param.name); });

}  // namespace
