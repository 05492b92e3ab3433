// Texture decoding speed at 256 x 256 on random texel data, in texels per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "gx/gxtex.h"

namespace {

constexpr int kSize = 256;

// The fixed seed gives each run the same texels and palette, so timings can be compared between
// builds; buffers are filled before the timed loop.
void BM_Decode(benchmark::State& state, uint32_t format, int palette_format) {
    std::mt19937 rng(99);
    std::vector<uint8_t> source(gxtex_size(format, kSize, kSize));
    for (uint8_t& b : source) b = uint8_t(rng());
    // Two bytes per palette entry; the entry count comes from the texture format.
    std::vector<uint8_t> palette(2 * size_t(gxtex_ci_entries(format)));
    for (uint8_t& b : palette) b = uint8_t(rng());
    // Four output bytes per texel whatever the source format: 256 * 256 * 4 = 262144 bytes.
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    for (auto _ : state) {
        gxtex_decode(format, kSize, kSize, source.data(), out.data(), palette.data(), palette_format);
        // Exposing the pointer and then clobbering memory makes the decoded texels count as used,
        // so their stores cannot be optimised away.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One iteration counts as 65536 items.
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

BENCHMARK_CAPTURE(BM_Decode, I4, GXTEX_I4, 0);
BENCHMARK_CAPTURE(BM_Decode, I8, GXTEX_I8, 0);
BENCHMARK_CAPTURE(BM_Decode, IA4, GXTEX_IA4, 0);
BENCHMARK_CAPTURE(BM_Decode, IA8, GXTEX_IA8, 0);
BENCHMARK_CAPTURE(BM_Decode, RGB565, GXTEX_RGB565, 0);
BENCHMARK_CAPTURE(BM_Decode, RGB5A3, GXTEX_RGB5A3, 0);
BENCHMARK_CAPTURE(BM_Decode, RGBA8, GXTEX_RGBA8, 0);
// Colour-index formats also name the format of their palette entries; the other captures pass 0.
BENCHMARK_CAPTURE(BM_Decode, CI4_IA8, GXTEX_CI4, GXTEX_PAL_IA8);
BENCHMARK_CAPTURE(BM_Decode, CI8_RGB5A3, GXTEX_CI8, GXTEX_PAL_RGB5A3);
BENCHMARK_CAPTURE(BM_Decode, CI14X2_RGB565, GXTEX_CI14X2, GXTEX_PAL_RGB565);
BENCHMARK_CAPTURE(BM_Decode, CMPR, GXTEX_CMPR, 0);

}  // namespace

BENCHMARK_MAIN();
