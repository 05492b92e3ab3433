// Command-stream intake in bytes and vertices per second: a draw-heavy stream
// (three vertex formats, direct and indexed, with matrix loads, BP writes and
// a texture switch per batch) fed in 32-byte bursts as the gather pipe does,
// with the renderer on (draws decoded into records) and off (parsed and counted).
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <vector>

#include "gx/gx.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gx_vertex.h"
#include "gx/gxtex.h"
#include "hw/hw.h"
#include "runtime/mem.h"

namespace {

constexpr uint32_t k_fifo = 0x01600000;      // physical FIFO ring
constexpr uint32_t k_fifo_end = k_fifo + 0x10000;
constexpr uint32_t k_arrays = 0x01000000;    // physical vertex arrays
constexpr uint32_t k_textures = 0x01100000;  // four 64 x 64 RGB565 textures
constexpr uint32_t k_elements = 1024;        // entries per array
constexpr int k_batches = 180;

struct Stream {
    std::vector<uint8_t> bytes;
    uint64_t vertices = 0;

    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    void cp(uint8_t reg, uint32_t v) {
        u8(0x08);
        u8(reg);
        u32(v);
    }
    void bp(uint8_t reg, uint32_t v) {
        u8(0x61);
        u8(reg);
        u8(v >> 16);
        u16(v);
    }
    void xf(uint16_t address, const std::vector<float>& words) {
        u8(0x10);
        u8(0);
        u8(uint32_t(words.size() - 1));
        u16(address);
        for (float w : words) u32(__builtin_bit_cast(uint32_t, w));
    }
};

// One draw command: primitive, format, then count vertices from vertex().
template <class F>
void draw(Stream& s, uint8_t prim, int format, uint32_t count, F&& vertex) {
    s.u8(prim | uint32_t(format));
    s.u16(count);
    for (uint32_t i = 0; i < count; ++i) vertex(i);
    s.vertices += count;
}

Stream build_stream() {
    Stream s;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-50, 50);
    // Attribute tables: 0 float xyz + RGBA8 + float st; 1 s16 xyz, s16 normal, RGBA8, s16 st (indexed);
    // 2 s16 xyz + RGB565 + u8 st, with a position matrix index.
    s.cp(0x70, 1 | 4u << 1 | 1u << 13 | 5u << 14 | 1u << 21 | 4u << 22);
    s.cp(0x71, 1 | 3u << 1 | 8u << 4 | 3u << 10 | 1u << 13 | 5u << 14 | 1u << 21 | 3u << 22 | 8u << 25);
    s.cp(0x72, 1 | 3u << 1 | 0u << 14 | 1u << 21);
    const uint32_t strides[5] = {6, 6, 4, 0, 4};
    for (uint8_t k : {0, 1, 2, 4}) {
        s.cp(uint8_t(0xA0 + k), k_arrays + 0x10000 * k);
        s.cp(uint8_t(0xB0 + k), strides[k]);
    }
    // One TEV stage sampling map 0; map 0 set up once, its image switched per batch.
    s.bp(0x28, 0x40);
    s.bp(0x80, 0x000014);
    s.bp(0x88, 63u | 63u << 10 | GXTEX_RGB565 << 20);

    for (int b = 0; b < k_batches; ++b) {
        const int kind = b % 3;
        std::vector<float> matrix(12);
        for (float& m : matrix) m = coord(rng);
        s.xf(0x0000, matrix);
        s.bp(0x40, 0x000017);
        s.bp(0x41, 0x0004AB | uint32_t(b & 1));
        s.bp(0xE0, uint32_t(rng()) & 0xFFFFFF);
        s.bp(0x94, (k_textures + 0x2000 * uint32_t(b % 4)) >> 5);
        if (kind == 0) {
            s.cp(0x50, 1u << 9 | 1u << 13);
            s.cp(0x60, 1);
        } else if (kind == 1) {
            s.cp(0x50, 3u << 9 | 3u << 11 | 3u << 13);
            s.cp(0x60, 3);
        } else {
            s.cp(0x50, 1 | 1u << 9 | 1u << 13);
            s.cp(0x60, 1);
        }
        const uint8_t prims[3] = {0x90, 0x98, 0xA0};
        const uint32_t counts[3] = {60, 32, 18};
        for (int d = 0; d < 3; ++d) {
            draw(s, prims[d], kind, counts[d], [&](uint32_t) {
                if (kind == 0) {
                    for (int c = 0; c < 3; ++c) s.u32(__builtin_bit_cast(uint32_t, coord(rng)));
                    s.u32(rng());
                    for (int c = 0; c < 2; ++c) s.u32(__builtin_bit_cast(uint32_t, coord(rng) / 50));
                } else if (kind == 1) {
                    for (int a = 0; a < 4; ++a) s.u16(rng() % k_elements);
                } else {
                    s.u8(3 * (rng() % 10));
                    for (int c = 0; c < 3; ++c) s.u16(rng());
                    s.u16(rng());
                    s.u8(rng());
                    s.u8(rng());
                }
            });
        }
    }
    while (s.bytes.size() % 32) s.u8(0x00);
    return s;
}

bool prepare_memory() {
    if (!mem_init()) return false;
    std::mt19937 rng(9);
    for (uint32_t i = 0; i < 0x50000; ++i) mem_w8(0x80000000 + k_arrays + i, uint8_t(rng()));
    for (uint32_t i = 0; i < 0x8000; ++i) mem_w8(0x80000000 + k_textures + i, uint8_t(rng()));
    return true;
}

void BM_StreamIntake(benchmark::State& state, bool renderer) {
    static const bool memory = prepare_memory();
    if (!memory) {
        state.SkipWithError("guest memory could not be reserved");
        return;
    }
    static const Stream stream = build_stream();
    hw_run_locked([&] {
        gx_init(renderer);
        gx_pi_fifo_write(0x0C, k_fifo);
        gx_pi_fifo_write(0x10, k_fifo_end);
        gx_pi_fifo_write(0x14, k_fifo);
        gx_cp_write(0x02, 0x11, 2);   // read enable and link
    });
    const uint8_t* bytes = stream.bytes.data();
    const size_t size = stream.bytes.size();
    bool recorded = true;
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += 32) {
            std::lock_guard<std::recursive_mutex> lock(g_hw);
            gx_pipe_burst(bytes + at, 32);
        }
        // The hand-over's part that matters here: the buffer is emptied, its memory kept.
        state.PauseTiming();
        if (renderer && g_rec.rec.size() < stream.vertices * sizeof(GVtx)) recorded = false;
        g_rec.rec.clear();
        g_rec.draw_end = -1;
        g_rec.submit_pending = false;
        g_rec.rec_frames = 0;
        state.ResumeTiming();
    }
    if (g_gx.desync || g_gx.st[ST_VERTICES] != state.iterations() * stream.vertices || !recorded)
        state.SkipWithError("the stream was not taken in as built");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["vertices"] =
        benchmark::Counter(double(state.iterations()) * double(stream.vertices), benchmark::Counter::kIsRate);
    hw_run_locked([] { gx_init(false); });
}

BENCHMARK_CAPTURE(BM_StreamIntake, renderer_on, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamIntake, renderer_off, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
