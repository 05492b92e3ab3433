// AX mixing speed: one command list with 64 looping ADPCM voices through the
// polyphase converter into three buses with volume ramps, in each dialect.
// A GameCube list is 5 ms of sound (160 samples from ARAM), a Wii list 3 ms
// (96 samples from main memory), so the time per list divided by that is the
// share of real time.
#include <benchmark/benchmark.h>

#include <random>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"

namespace {

constexpr int kVoices = 64;
constexpr uint32_t kPbs = 0x80300000, kWiiPbs = 0x80320000, kList = 0x80310000, kWiiList = 0x80310200,
                   kZero = 0x80310100, kOut = 0x80311000, kWiiSamples = 0x80400000;
constexpr uint32_t kSampleBytes = 0x10000;  // each voice loops over 64 KiB of ADPCM

void w16(uint32_t a, uint32_t v) { mem_w16(a, uint16_t(v)); }
void pair(uint32_t pb, int word, uint32_t v) {
    w16(pb + 2 * word, v >> 16);
    w16(pb + 2 * word + 2, v);
}

// Where a dialect's block keeps what differs: its size, running and envelope
// words, the three buses' volume words and the mixer control that enables them.
struct Layout {
    uint32_t base;
    int words, running, envelope;
    int volumes[3];
    bool wide_mixer;
    uint32_t control;
};
// GameCube: main L, R with ramp, aux A L. Wii: the same three buses.
constexpr Layout kGc{kPbs, AX_PB_WORDS, PB_RUNNING, PB_ENV_VOL, {9, 11, 13}, false, 0x0001 | 0x0002 | 0x0008 | 0x0010};
constexpr Layout kWii{kWiiPbs, AX_WII_PB_WORDS, WPB_RUNNING, WPB_ENV_VOL, {10, 12, 14}, true,
                      0x00000001 | 0x00000002 | 0x00000008 | 0x00010000};

void voices(const Layout& l, uint32_t samples_base, std::mt19937& rng) {
    for (int v = 0; v < kVoices; ++v) {
        uint32_t pb = l.base + uint32_t(v) * 0x200;
        for (int w = 0; w < l.words; ++w) w16(pb + 2 * uint32_t(w), 0);
        if (v + 1 < kVoices) pair(pb, 0, (pb + 0x200) & 0x1FFFFFFF);
        if (l.wide_mixer) pair(pb, WPB_MIXER, l.control);
        else w16(pb + 2 * PB_MIXER, l.control);
        w16(pb + 2 * uint32_t(l.running), 1);
        for (int bus : l.volumes) {
            w16(pb + 2 * uint32_t(bus), 0x2000);
            w16(pb + 2 * uint32_t(bus) + 2, 1);
        }
        w16(pb + 2 * uint32_t(l.envelope), 0x7000);
        w16(pb + 2 * PB_LOOP_FLAG, 1);
        uint32_t start = (samples_base + uint32_t(v) * kSampleBytes) * 2;  // nibbles
        pair(pb, PB_LOOP_HI, start + 2);
        pair(pb, PB_END_HI, start + kSampleBytes * 2 - 1);
        pair(pb, PB_CUR_HI, start + 2);
        for (int c = 0; c < 16; ++c) w16(pb + 2 * uint32_t(PB_ADPCM_COEFS + c), rng() % 4096);
        pair(pb, PB_RATIO_HI, 0x8000 + uint32_t(v) * 0x400);  // 0.5 to 1.5
        w16(pb + 2 * PB_COEF_SELECT, uint32_t(v) & 3);
    }
}

void list(uint32_t at, std::initializer_list<uint32_t> words) {
    uint32_t i = 0;
    for (uint32_t w : words) w16(at + 2 * i++, w);
}
uint32_t hi(uint32_t a) { return a >> 16 & 0x1FFF; }
uint32_t lo(uint32_t a) { return a & 0xFFFF; }

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    mem_init();
    aram_init(0x1000000);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 0x1000000; ++i) g_aram[i] = uint8_t(rng());
    for (uint32_t f = 0; f < 0x1000000 / 8; ++f) g_aram[f * 8] &= 0x3F;  // headers: pairs 0-3, any scale
    // The Wii's samples: the same bytes in main memory.
    for (uint32_t i = 0; i < kVoices * kSampleBytes; ++i) g_mem[kWiiSamples + i] = g_aram[i];
    for (int i = 0; i < 2048; ++i) g_ax_coefs[i] = int16_t(rng() % 16384);
    g_ax_have_coefs = true;
    voices(kGc, 0, rng);
    voices(kWii, kWiiSamples & 0x1FFFFFFF, rng);
    list(kList, {0, hi(kZero), lo(kZero), 2, hi(kPbs), lo(kPbs), 3, 14, hi(kOut), lo(kOut), hi(kOut + 0x400),
                 lo(kOut + 0x400), 15});
    list(kWiiList, {0, hi(kZero), lo(kZero), 4, hi(kWiiPbs), lo(kWiiPbs), 11, 0x8000, 1, hi(kOut + 0x400),
                    lo(kOut + 0x400), hi(kOut), lo(kOut), 14});
}

void run(benchmark::State& state, bool gamecube, uint32_t at) {
    setup();
    g_gamecube = gamecube;
    for (auto _ : state) {
        ax_command_list(at);
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = kVoices;
}

void BM_List64AdpcmPolyphase(benchmark::State& state) { run(state, true, kList); }
BENCHMARK(BM_List64AdpcmPolyphase)->Unit(benchmark::kMicrosecond);

void BM_WiiList64AdpcmPolyphase(benchmark::State& state) { run(state, false, kWiiList); }
BENCHMARK(BM_WiiList64AdpcmPolyphase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
