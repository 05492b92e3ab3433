// The demo's textures, made by the demo module's own encoders in guest memory
// (its DOL loaded, its code called as the runtime calls it) and read back with
// the runtime's texture decoder: every format must give back the picture the
// demo drew, as far as the format can hold it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "gx/gxtex.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "tests/test_support.h"

namespace {

PPCFunc demo_function(DemoFn f) {
    static const PPCModule* module = [] {
        void* lib = pf_lib_open(DEMO_MODULE);
        auto entry = lib ? reinterpret_cast<PPCModuleEntryFn>(pf_lib_symbol(lib, "ppc_module")) : nullptr;
        return entry ? entry() : nullptr;
    }();
    if (!module) return nullptr;
    for (uint64_t i = 0; i < module->function_count; ++i)
        if (module->functions[i].address == demo_fn(f)) return module->functions[i].function;
    return nullptr;
}

struct Rgba {
    int r, g, b, a;
};

int expand5(uint32_t v) { return int(v << 3 | v >> 2); }
int expand6(uint32_t v) { return int(v << 2 | v >> 4); }
int expand4(uint32_t v) { return int(v * 17); }
int expand3(uint32_t v) { return int(v << 5 | v << 2 | v >> 1); }

// A 16-bit palette entry or texel as the console shows it.
Rgba entry_colour(int palette_format, uint32_t v) {
    if (palette_format == GXTEX_PAL_IA8) return {int(v & 0xFF), int(v & 0xFF), int(v & 0xFF), int(v >> 8)};
    if (palette_format == GXTEX_PAL_RGB565) return {expand5(v >> 11), expand6(v >> 5 & 0x3F), expand5(v & 0x1F), 255};
    if (v & 0x8000) return {expand5(v >> 10 & 0x1F), expand5(v >> 5 & 0x1F), expand5(v & 0x1F), 255};
    return {expand4(v >> 8 & 0xF), expand4(v >> 4 & 0xF), expand4(v & 0xF), expand3(v >> 12 & 7)};
}

// What a texture of format f holds of a picture texel c (R << 24 | G << 16 | B << 8 | A).
Rgba stored(uint32_t f, uint32_t c) {
    const uint32_t r = c >> 24, g = c >> 16 & 0xFF, b = c >> 8 & 0xFF, a = c & 0xFF;
    switch (f) {
    case GXTEX_I4: return {expand4(r >> 4), expand4(r >> 4), expand4(r >> 4), expand4(r >> 4)};
    case GXTEX_I8: return {int(r), int(r), int(r), int(r)};
    case GXTEX_IA4: return {expand4(r >> 4), expand4(r >> 4), expand4(r >> 4), expand4(a >> 4)};
    case GXTEX_IA8: return {int(r), int(r), int(r), int(a)};
    case GXTEX_RGB565: return {expand5(r >> 3), expand6(g >> 2), expand5(b >> 3), 255};
    case GXTEX_RGB5A3:
        // Alpha from 224 up is stored as opaque.
        if (a >= 0xE0) return {expand5(r >> 3), expand5(g >> 3), expand5(b >> 3), 255};
        return {expand4(r >> 4), expand4(g >> 4), expand4(b >> 4), expand3(a >> 5)};
    default: return {int(r), int(g), int(b), int(a)};
    }
}

class DemoTextures : public ::testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        ASSERT_NE(mem_load_dol((std::string(DEMO_DISC) + "/sys/main.dol").c_str()), 0u);
        make = demo_function(DemoFn::make_textures);
        texel = demo_function(DemoFn::tex_texel);
        ASSERT_NE(make, nullptr);
        ASSERT_NE(texel, nullptr);
        PPCContext ctx{};
        ctx.gpr[1] = DEMO_MAIN_STACK_TOP - 0x100;
        make(ctx);
    }

    // The demo's picture at (x, y) of a w x h level.
    uint32_t picture(uint32_t pattern, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        PPCContext ctx{};
        ctx.gpr[3] = pattern, ctx.gpr[4] = x, ctx.gpr[5] = y, ctx.gpr[6] = w << 16 | h;
        texel(ctx);
        return ctx.gpr[3];
    }

    PPCFunc make = nullptr, texel = nullptr;
};

TEST_F(DemoTextures, EveryFormatReadsBackAsThePictureItWasMadeFrom) {
    for (uint32_t i = 0; i < DEMO_TEXTURE_COUNT; ++i) {
        const uint32_t row = DEMO_TEXTURE_TABLE + i * DEMO_TEXTURE_ENTRY;
        const uint32_t f = mem_r8(row + DEMO_TEX_FORMAT), pattern = mem_r8(row + DEMO_TEX_PATTERN);
        const int palette_format = mem_r8(row + DEMO_TEX_TLUT_FORMAT);
        SCOPED_TRACE("texture " + std::to_string(i) + ", format " + std::to_string(f));
        ASSERT_TRUE(gxtex_known(f));
        // The palette as texture memory would hold it: the loaded entries, then zeros.
        std::vector<uint8_t> palette(2 * gxtex_ci_entries(f), 0);
        if (gxtex_is_ci(f)) {
            const uint32_t n = mem_r16(row + DEMO_TEX_TLUT_ENTRIES);
            ASSERT_NE(mem_r32(row + DEMO_TEX_PALETTE), 0u);
            ASSERT_LE(2 * n, palette.size());
            mem_read(mem_r32(row + DEMO_TEX_PALETTE), palette.data(), 2 * n);
        }

        uint32_t at = mem_r32(row + DEMO_TEX_IMAGE);
        size_t total = 0;
        for (uint32_t l = 0; l < mem_r8(row + DEMO_TEX_LEVELS); ++l) {
            SCOPED_TRACE("level " + std::to_string(l));
            const uint32_t w = std::max(mem_r16(row + DEMO_TEX_WIDTH) >> l, 1), h = std::max(mem_r16(row + DEMO_TEX_HEIGHT) >> l, 1);
            std::vector<uint8_t> out(size_t(w) * h * 4);
            gxtex_decode(f, int(w), int(h), g_mem + at, out.data(), palette.data(), palette_format);
            int worst = 0, wrong = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t c = picture(pattern, x, y, w, h);
                    Rgba want = stored(f, c);
                    if (gxtex_is_ci(f)) want = entry_colour(palette_format, mem_be16(palette.data() + 2 * c));
                    const uint8_t* got = &out[(size_t(y) * w + x) * 4];
                    if (f == GXTEX_CMPR) {
                        // Lossy: the colour comes near, transparency exactly where the picture has it.
                        if (got[3] != ((c & 0xFF) < 0x80 ? 0 : 255)) ++wrong;
                        if (got[3] == 0) continue;
                        for (int k = 0; k < 3; ++k)
                            worst = std::max(worst, std::abs(int(got[k]) - (k == 0 ? want.r : k == 1 ? want.g : want.b)));
                        continue;
                    }
                    if (got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            // A 4 x 4 block of the picture spans at most 40 steps of a channel; its
            // four colours come within a quarter of that, plus RGB565's rounding.
            if (f == GXTEX_CMPR) {
                EXPECT_LE(worst, 20);
            }
            const size_t size = gxtex_size(f, int(w), int(h));
            at += uint32_t(size);
            total += size;
        }
        // The layout packs each texture in the size the hardware reads.
        EXPECT_EQ(total, demo_tex_bytes(kDemoTextures[i]));
    }
}

// The formats with two ways to store a texel use both: RGB5A3 opaque and
// translucent texels, CMPR four-colour blocks and blocks of three colours
// with transparency.
TEST_F(DemoTextures, TwoModeFormatsUseBothModes) {
    for (uint32_t i = 0; i < DEMO_TEXTURE_COUNT; ++i) {
        const uint32_t row = DEMO_TEXTURE_TABLE + i * DEMO_TEXTURE_ENTRY, f = mem_r8(row + DEMO_TEX_FORMAT);
        const uint32_t at = mem_r32(row + DEMO_TEX_IMAGE);
        const size_t size = gxtex_size(f, mem_r16(row + DEMO_TEX_WIDTH), mem_r16(row + DEMO_TEX_HEIGHT));
        int first = 0, second = 0;
        if (f == GXTEX_RGB5A3) {
            for (size_t k = 0; k < size; k += 2) (mem_r16(at + uint32_t(k)) & 0x8000 ? first : second)++;
        } else if (f == GXTEX_CMPR) {
            for (size_t k = 0; k < size; k += 8) (mem_r16(at + uint32_t(k)) > mem_r16(at + uint32_t(k) + 2) ? first : second)++;
        } else {
            continue;
        }
        SCOPED_TRACE("texture " + std::to_string(i));
        EXPECT_GT(first, 0);
        EXPECT_GT(second, 0);
    }
}

}  // namespace
