// Controllers end to end. A real key pressed on a real X server (Xvfb, the key
// sent with xdotool) reaches the demo title run by the real executable, which
// prints the changed pad word it read from the serial interface. And a
// virtual gamepad's stick goes through the input update, the field poll and
// the demo's own code reading the input buffers, in this process.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_layout.h"
#include "disc/disc.h"
#include "frontend/video.h"
#include "frontend/video_input.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "platform/platform.h"
#include "runtime/ppc_contract.h"
#include "tests/demo_functions.h"
#include "tests/test_support.h"
#include "tests/virtual_pad.h"
#include "tests/x_server.h"

namespace {

TEST(PadEndToEnd, KeyPressedOnTheWindowReachesTheDemosPadWord) {
    if (!x_tools_installed())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs both): no real key presses";
    const std::string dir = test_dir("pad_e2e_keys");
    Xserver x(dir);
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    std::vector<std::string> env = x.env();
    env.insert(env.end(), {"SDL_AUDIO_DRIVER=dummy", "PLUMBROOK_DEMO_PLAY=1"});
    RunResult run;
    std::atomic<bool> over{false};
    std::thread game([&] {
        run = run_program(PLUMBROOK_EXE,
                          {DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-card", "--quit-after", "15", "--window",
                           "640x480", "--keys", dir + "/keys.txt"},
                          env, 90);
        over.store(true);
    });
    // The window, once it is there; then Space (the default keys' Classic A)
    // held long enough for a field to see it, again and again until the run
    // ends, however long the demo takes to reach its reading of the pads.
    const std::string window = x_find_window(x, "^Plumbrook", over);
    int pressed = 0;
    std::string press_errors;
    while (!window.empty() && !over.load()) {
        RunResult p = x.xdotool(
            {"windowfocus", "--sync", window, "keydown", "space", "sleep", "0.4", "keyup", "space", "sleep", "0.6"},
            10);
        if (p.exit_code == 0) ++pressed;
        else press_errors += p.err;
    }
    game.join();
    ASSERT_FALSE(window.empty()) << "no window named Plumbrook appeared\n" << run.err;
    EXPECT_GT(pressed, 0) << press_errors;
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Port 0: A pressed (0x0100 in the button half), sticks and triggers at rest; then released.
    EXPECT_NE(run.out.find("demo: pad 0 01808080 80800000\ndemo: pad 0 00808080 80800000\n"), std::string::npos)
        << run.out << run.err;
}

// ---- A virtual gamepad's stick, read by the demo's code in this process ----

uint32_t guest_r32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, g_mem + a, 4);
    return __builtin_bswap32(v);
}

float guest_float(uint32_t a) {
    const uint32_t bits = guest_r32(a);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(PadEndToEnd, VirtualGamepadStickReachesTheDemoThroughTheFieldPoll) {
    test_guest_memory();
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, test_video_driver());
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    const PPCFunc init = demo_function("demo_pads_init"), read = demo_function("demo_pads_read");
    ASSERT_TRUE(init && read) << DEMO_MODULE;

    SDL_VirtualJoystickDesc desc = virtual_pad_desc("stick");
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    SDL_Joystick* joystick = SDL_OpenJoystick(id);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    auto events = [] {
        SDL_UpdateJoysticks();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) pad_device_event(e);
    };
    events();

    // The demo's frame: a stack in guest RAM below its own.
    PPCContext ctx{};
    auto call = [&](PPCFunc f) {
        ctx.gpr[1] = DEMO_MAIN_STACK_TOP - 0x100;
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        f(ctx);
    };
    // One field: the poll as the video interface runs it, then the demo reads.
    auto field = [&] {
        pad_update(false);
        {
            std::lock_guard<std::recursive_mutex> lock(g_hw);
            si_retrace_poll();
        }
        call(read);
    };
    VideoOptions options;
    video_configure(options);
    keys_input = 0;
    dead_zone = 0.15f;
    const bool gamecube = g_gamecube;
    g_gamecube = true;
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        si_reset();
    }
    std::memset(g_mem + DEMO_G_PAD_WORDS, 0, DEMO_G_PAD_RUMBLE + 4 - DEMO_G_PAD_WORDS);
    // The strings, where the boot puts the DOL's data.
    for (int i = 0; i < int(DemoStr::count); ++i)
        std::memcpy(g_mem + demo_str(DemoStr(i)), kDemoStrs[i], demo_strlen(kDemoStrs[i]) + 1);
    call(init);
    field();
    EXPECT_EQ(guest_r32(DEMO_G_PAD_WORDS), 0x00808080u);
    EXPECT_EQ(guest_float(DEMO_G_PAD_OBJECT_X), 0.0f);

    // Full right on the main stick, up on the C stick: the object moves right a
    // step each field, and the camera turns.
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 32767);
    SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTX, -32768);
    SDL_UpdateJoysticks();
    std::memset(g_mem + DEMO_LINE, 0, DEMO_LINE_SIZE);
    field();
    field();
    // The line the demo put together for its report of the change.
    const std::string printed(reinterpret_cast<const char*>(g_mem + DEMO_LINE));
    EXPECT_EQ(guest_r32(DEMO_G_PAD_WORDS), 0x0080E480u);  // main stick x at 228
    EXPECT_EQ(guest_r32(DEMO_G_PAD_WORDS + 4), 0x1C800000u);  // C stick x at 28
    EXPECT_NEAR(guest_float(DEMO_G_PAD_OBJECT_X), 0.1f, 1e-6);
    EXPECT_NEAR(guest_float(DEMO_G_PAD_CAMERA), -0.06f, 1e-6);
    EXPECT_EQ(printed, "demo: pad 0 0080E480 1C800000\n");

    SDL_CloseJoystick(joystick);
    SDL_DetachVirtualJoystick(id);
    events();
    g_gamecube = gamecube;
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        si_reset();
    }
}

}  // namespace
