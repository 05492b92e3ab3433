// Input mapping with SDL virtual gamepads. PadUpdate: one per-pass input
// update with four gamepads plugged in (and with the event pump the render
// loop runs before it). PadLatency: a button changed at random moments; the
// render loop's passes (pump, update, then the wait for a wake-up or 5 ms) on
// this thread, the video fields at 60 per second on another (the serial
// interface's poll, then the wake-up, then the game reading its input buffer);
// reports the median and 99th percentile from the change to the game seeing
// the changed pad word. KpadLatency: the same for a Wii game with Classic
// Controllers, which calls KPADRead after each field (through the hooked call
// slot of a game module) and looks at the Classic Controller's buttons.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "disc/disc.h"
#include "frontend/video.h"
#include "frontend/video_input.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "platform/platform.h"
#include "runtime/ppc_contract.h"
#include "tests/virtual_pad.h"
#include "wii/wpad.h"

namespace {

constexpr int kPads = 4;
constexpr int kChanges = 200;
constexpr int64_t kFieldNs = 16683333;  // 59.94 fields a second

SDL_Joystick* g_sticks[kPads];

void setup() {
    static const bool done = [] {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) std::abort();
        video_configure(VideoOptions{});
        for (int i = 0; i < kPads; ++i) {
            SDL_VirtualJoystickDesc desc = virtual_pad_desc("bench pad");
            g_sticks[i] = SDL_OpenJoystick(SDL_AttachVirtualJoystick(&desc));
        }
        SDL_UpdateJoysticks();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) pad_device_event(e);
        g_gamecube = true;
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        si_reset();
        si_write(0x30, 0xF0);  // poll every port
        return true;
    }();
    (void)done;
}

void BM_PadUpdate(benchmark::State& state) {
    setup();
    // Sticks off centre and a button held, so every channel has work.
    for (SDL_Joystick* j : g_sticks) {
        SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 20000);
        SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, true);
    }
    SDL_UpdateJoysticks();
    const bool pump = state.range(0) != 0;
    for (auto _ : state) {
        if (pump) SDL_PumpEvents();
        pad_update(false);
    }
    if (video_classic(3).buttons == 0) state.SkipWithError("channel 4 saw no button");
}
BENCHMARK(BM_PadUpdate)->Arg(0)->Arg(1)->ArgName("with_pump");

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Button changes on the first gamepad at random moments while the render
// loop's passes run here; read() is the game's look after each field, which
// must show up or down. Returns the latencies in ms.
std::vector<double> measure(uint32_t (*read)(), uint32_t up, uint32_t down) {
    for (SDL_Joystick* j : g_sticks) {
        SDL_SetJoystickVirtualAxis(j, SDL_GAMEPAD_AXIS_LEFTX, 0);
        SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_SOUTH, false);
        SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_EAST, false);
    }
    SDL_UpdateJoysticks();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> changed_at{0};
    std::atomic<uint32_t> expected{0};
    std::vector<double> seen;
    // The video fields and the game's look after each one.
    std::thread fields([&] {
        int64_t next = pf_now_ns();
        uint32_t last = read();
        while (!stop.load()) {
            next += kFieldNs;
            std::this_thread::sleep_for(std::chrono::nanoseconds(next - pf_now_ns()));
            const uint32_t word = read();
            video_retrace();
            const int64_t at = changed_at.load();
            if (word != last && at && word == expected.load()) {
                seen.push_back(double(pf_now_ns() - at) / 1e6);
                changed_at.store(0);
            }
            last = word;
        }
    });
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gap_ms(40, 140);
    bool held = false;
    int64_t next_change = pf_now_ns() + 200 * 1000000ll;
    int changes = 0;
    while (changes <= kChanges || changed_at.load()) {
        const int64_t now = pf_now_ns();
        if (changes < kChanges && !changed_at.load() && now >= next_change) {
            held = !held;
            expected.store(held ? down : up);
            changed_at.store(pf_now_ns());
            SDL_SetJoystickVirtualButton(g_sticks[0], SDL_GAMEPAD_BUTTON_EAST, held);
            next_change = now + gap_ms(random) * 1000000ll;
            ++changes;
        } else if (changes == kChanges && !changed_at.load()) {
            break;
        }
        // One loop pass.
        SDL_PumpEvents();
        pad_update(false);
        video_wait_wake(5);
    }
    stop.store(true);
    fields.join();
    return seen;
}

void report(benchmark::State& state, const std::vector<double>& latency_ms) {
    if (latency_ms.empty()) {
        state.SkipWithError("no change was seen");
        return;
    }
    state.counters["changes"] = double(latency_ms.size());
    state.counters["median_ms"] = percentile(latency_ms, 0.5);
    state.counters["p99_ms"] = percentile(latency_ms, 0.99);
    state.counters["max_ms"] = percentile(latency_ms, 1.0);
}

// The serial interface's poll at the field, then the game reads port 0.
uint32_t gamecube_read() {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    si_retrace_poll();
    return ppc_io_read(0xCD006404, 4);
}

void BM_PadLatency(benchmark::State& state) {
    setup();
    std::vector<double> latency_ms;
    for (auto _ : state) {
        const std::vector<double> seen = measure(gamecube_read, 0x00808080u, 0x01808080u);  // A at channel 1
        latency_ms.insert(latency_ms.end(), seen.begin(), seen.end());
    }
    report(state, latency_ms);
}
BENCHMARK(BM_PadLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// A Wii game module with KPADRead as a call slot.
void kpad_translated(PPCContext& ctx) { ctx.gpr[3] = 0; }
PPCFunc g_kpad_slot = kpad_translated;
const PPCHookEntry k_wii_hooks[] = {{"KPADRead", nullptr, kpad_translated, &g_kpad_slot},
                                    {nullptr, nullptr, nullptr, nullptr}};
const PPCModule k_wii_module = {nullptr, 0, k_wii_hooks, nullptr, nullptr, 0, nullptr};
constexpr uint32_t kStatus = 0x80200000;

// The game's KPADRead of channel 1 after the field: the Classic Controller's buttons.
uint32_t kpad_read() {
    PPCContext ctx{};
    ctx.gpr[3] = 0;
    ctx.gpr[4] = kStatus;
    ctx.gpr[5] = 1;
    g_kpad_slot(ctx);
    return ctx.gpr[3] == 1 ? mem_r32(kStatus + 0x60) : ~0u;
}

void BM_KpadLatency(benchmark::State& state) {
    setup();
    if (!g_mem && !mem_init()) std::abort();
    ppc_module_set(&k_wii_module);
    wpad_set_classic(true);
    wpad_install();
    if (g_kpad_slot == kpad_translated) {
        state.SkipWithError("KPADRead was not hooked");
        return;
    }
    std::vector<double> latency_ms;
    for (auto _ : state) {
        const std::vector<double> seen = measure(kpad_read, 0, CC_A);
        latency_ms.insert(latency_ms.end(), seen.begin(), seen.end());
    }
    report(state, latency_ms);
}
BENCHMARK(BM_KpadLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
