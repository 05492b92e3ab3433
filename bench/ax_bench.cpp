// AX mixing speed: one command list with 64 looping ADPCM voices through the
// polyphase converter into three buses with volume ramps. A list is 5 ms of
// sound, so the time per list divided by 5 ms is the share of real time.
#include <benchmark/benchmark.h>

#include <random>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kPbs = 0x80300000, kList = 0x80310000, kZero = 0x80310100, kOut = 0x80311000;
constexpr uint32_t kSampleBytes = 0x10000;  // each voice loops over 64 KiB of ADPCM

void w16(uint32_t a, uint32_t v) { mem_w16(a, uint16_t(v)); }
void pair(uint32_t pb, int word, uint32_t v) {
    w16(pb + 2 * word, v >> 16);
    w16(pb + 2 * word + 2, v);
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    mem_init();
    g_gamecube = true;
    aram_init(0x1000000);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 0x1000000; ++i) g_aram[i] = uint8_t(rng());
    for (uint32_t f = 0; f < 0x1000000 / 8; ++f) g_aram[f * 8] &= 0x3F;  // headers: pairs 0-3, any scale
    for (int i = 0; i < 2048; ++i) g_ax_coefs[i] = int16_t(rng() % 16384);
    g_ax_have_coefs = true;
    for (int v = 0; v < kVoices; ++v) {
        uint32_t pb = kPbs + uint32_t(v) * 0x100;
        for (int w = 0; w < AX_PB_WORDS; ++w) w16(pb + 2 * uint32_t(w), 0);
        if (v + 1 < kVoices) pair(pb, 0, (pb + 0x100) & 0x1FFFFFFF);
        w16(pb + 2 * PB_MIXER, 0x0001 | 0x0002 | 0x0008 | 0x0010);  // main L, R with ramp, aux A L
        w16(pb + 2 * PB_RUNNING, 1);
        for (int bus : {9, 11, 13}) {
            w16(pb + 2 * uint32_t(bus), 0x2000);
            w16(pb + 2 * uint32_t(bus) + 2, 1);
        }
        w16(pb + 2 * PB_ENV_VOL, 0x7000);
        w16(pb + 2 * PB_LOOP_FLAG, 1);
        uint32_t start = uint32_t(v) * kSampleBytes * 2;  // nibbles
        pair(pb, PB_LOOP_HI, start + 2);
        pair(pb, PB_END_HI, start + kSampleBytes * 2 - 1);
        pair(pb, PB_CUR_HI, start + 2);
        for (int c = 0; c < 16; ++c) w16(pb + 2 * uint32_t(PB_ADPCM_COEFS + c), rng() % 4096);
        pair(pb, PB_RATIO_HI, 0x8000 + uint32_t(v) * 0x400);  // 0.5 to 1.5
        w16(pb + 2 * PB_COEF_SELECT, uint32_t(v) & 3);
    }
    uint16_t list[] = {0, uint16_t(kZero >> 16 & 0x1FFF), uint16_t(kZero), 2, uint16_t(kPbs >> 16 & 0x1FFF),
                       uint16_t(kPbs), 3, 14, uint16_t(kOut >> 16 & 0x1FFF), uint16_t(kOut),
                       uint16_t((kOut + 0x400) >> 16 & 0x1FFF), uint16_t(kOut + 0x400), 15};
    for (size_t i = 0; i < sizeof list / 2; ++i) w16(kList + uint32_t(i) * 2, list[i]);
}

void BM_List64AdpcmPolyphase(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        ax_command_list(kList);
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = kVoices;
}
BENCHMARK(BM_List64AdpcmPolyphase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
