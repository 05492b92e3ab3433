// Vertex decoding throughput (vertices per second) for three typical formats:
// a bare s16 position; float position, normal, RGBA8888 colour and one float
// coordinate pair; and s16 attributes read through 16-bit indices from arrays.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "gx/gx_vertex.h"
#include "runtime/mem.h"

namespace {

constexpr uint32_t k_vertices = 4096;
constexpr uint32_t k_elements = 1024;          // entries per array
constexpr uint32_t k_arrays = 0x81000000;      // guest RAM for the arrays

void put(uint32_t& word, int first, int width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << first;
    word = (word & ~mask) | ((value << first) & mask);
}

void push16(std::vector<uint8_t>& s, uint32_t v) {
    s.push_back(uint8_t(v >> 8));
    s.push_back(uint8_t(v));
}

std::vector<uint8_t> random_bytes(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

void run(benchmark::State& state, const uint32_t* cp, const std::vector<uint8_t>& stream) {
    std::vector<GVtx> out(k_vertices);
    for (auto _ : state) {
        const VtxFmt f = gx_vtx_format(cp, 0);   // once per draw, as the command stream does
        benchmark::DoNotOptimize(decode_vertices(f, stream.data(), k_vertices, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_vertices);
}

void BM_DecodeS16Position(benchmark::State& state) {
    uint32_t cp[256] = {};
    put(cp[0x50], 9, 2, 1);        // position direct
    put(cp[0x70], 0, 1, 1);        // x, y, z
    put(cp[0x70], 1, 3, 3);        // s16
    put(cp[0x70], 4, 5, 6);
    std::mt19937 rng(1);
    run(state, cp, random_bytes(k_vertices * 6, rng));
}
BENCHMARK(BM_DecodeS16Position);

void BM_DecodeFloatPosNormalColourCoord(benchmark::State& state) {
    uint32_t cp[256] = {};
    put(cp[0x50], 9, 2, 1);        // position direct
    put(cp[0x50], 11, 2, 1);       // normal direct
    put(cp[0x50], 13, 2, 1);       // colour 0 direct
    put(cp[0x60], 0, 2, 1);        // coordinate 0 direct
    put(cp[0x70], 0, 1, 1);
    put(cp[0x70], 1, 3, 4);        // float position
    put(cp[0x70], 10, 3, 4);       // float normal
    put(cp[0x70], 14, 3, 5);       // RGBA8888
    put(cp[0x70], 21, 1, 1);
    put(cp[0x70], 22, 3, 4);       // float s, t
    std::mt19937 rng(2);
    std::vector<uint8_t> stream;
    std::uniform_real_distribution<float> value(-100, 100);
    for (uint32_t v = 0; v < k_vertices; ++v) {
        for (int i = 0; i < 3 + 3 + 1 + 2; ++i) {
            uint32_t w = i == 6 ? uint32_t(rng()) : __builtin_bit_cast(uint32_t, value(rng));
            for (int b = 3; b >= 0; --b) stream.push_back(uint8_t(w >> (8 * b)));
        }
    }
    run(state, cp, stream);
}
BENCHMARK(BM_DecodeFloatPosNormalColourCoord);

void BM_DecodeIndexedS16(benchmark::State& state) {
    static const bool memory = mem_init();
    if (!memory) {
        state.SkipWithError("guest memory could not be reserved");
        return;
    }
    uint32_t cp[256] = {};
    put(cp[0x50], 9, 2, 3);        // position index16
    put(cp[0x50], 13, 2, 3);       // colour 0 index16
    put(cp[0x60], 0, 2, 3);        // coordinates 0 and 1 index16
    put(cp[0x60], 2, 2, 3);
    put(cp[0x70], 0, 1, 1);
    put(cp[0x70], 1, 3, 3);        // s16 position
    put(cp[0x70], 4, 5, 4);
    put(cp[0x70], 14, 3, 5);       // RGBA8888
    put(cp[0x70], 21, 1, 1);
    put(cp[0x70], 22, 3, 3);       // s16 s, t
    put(cp[0x70], 25, 5, 8);
    put(cp[0x80], 0, 1, 1);
    put(cp[0x80], 1, 3, 3);
    put(cp[0x80], 4, 5, 8);
    const uint32_t strides[6] = {6, 0, 4, 0, 4, 4};
    std::mt19937 rng(3);
    for (int k : {0, 2, 4, 5}) {
        cp[0xA0 + k] = (k_arrays + 0x10000 * k) & 0x1FFFFFFF;   // physical, as the game loads them
        cp[0xB0 + k] = strides[k];
        const std::vector<uint8_t> data = random_bytes(k_elements * strides[k], rng);
        mem_write(k_arrays + 0x10000 * k, data.data(), data.size());
    }
    std::vector<uint8_t> stream;
    for (uint32_t v = 0; v < k_vertices; ++v)
        for (int a = 0; a < 4; ++a) push16(stream, rng() % k_elements);
    run(state, cp, stream);
}
BENCHMARK(BM_DecodeIndexedS16);

}  // namespace

BENCHMARK_MAIN();
