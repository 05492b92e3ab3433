// The demo's Wii reading of a Classic Controller, in this process: a virtual
// gamepad on channel 1 goes through the input mapping's pass, the runtime's
// replacement of the Remote library (hooked into the real demo module) and
// the demo's own code, which prints what changed; the motor the demo runs
// reaches the gamepad as rumble.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <mutex>
#include <string>

#include "frontend/video.h"
#include "frontend/video_input.h"
#include "frontend/video_pad_update.h"
#include "hw/hw.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "tests/demo_functions.h"
#include "tests/test_support.h"
#include "tests/virtual_pad.h"
#include "wii/wpad.h"

namespace {

TEST(DemoWiiPads, AGamepadsClassicControllerReachesTheDemosKpadReadingAndItsMotorRumblesThePad) {
    test_guest_memory();
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    const PPCModule* module = demo_module();
    const PPCFunc read = demo_function("demo_wii_read");
    ASSERT_TRUE(module && read) << DEMO_MODULE;

    // The module's calls of the Remote library go to the runtime, as on a Wii.
    const PPCModule* before = g_ppc_module;
    ppc_module_set(module);
    os_install_guest_hooks();
    wpad_install();
    wpad_set_classic(true);
    for (int i = 0; i < int(DemoStr::count); ++i)
        std::memcpy(g_mem + demo_str(DemoStr(i)), kDemoStrs[i], demo_strlen(kDemoStrs[i]) + 1);
    std::memset(g_mem + DEMO_WII, 0, DEMO_WII_SND - DEMO_WII);
    std::memset(g_mem + DEMO_G_PAD_RUMBLE, 0, 4);

    // Channel 1 is the gamepad alone.
    VideoOptions options;
    options.input = -1;
    video_configure(options);
    keys_input = 1;
    bindings.clear();
    face_by_label = false;
    dead_zone = 0.15f;
    rumble_enabled = true;
    Plugged pad("classic");
    virtual_pad_events();
    ASSERT_NE(pad_on_channel(0), nullptr);

    bool keys[SDL_SCANCODE_COUNT] = {};
    PadInput in;
    in.keys = keys;
    in.key_count = SDL_SCANCODE_COUNT;
    in.now_ns = pf_now_ns();
    auto pass = [&] {
        in.now_ns += 16000000;
        pad_pass(in);
    };
    // One field of the demo's reading: what it printed, and whether it ended.
    struct Field {
        std::string printed;
        uint32_t home;
    };
    auto field = [&](uint32_t n) {
        pass();
        PPCContext ctx{};
        ctx.gpr[1] = DEMO_MAIN_STACK_TOP - 0x100;
        ctx.gpr[3] = n;
        testing::internal::CaptureStdout();
        {
            std::lock_guard<std::recursive_mutex> lock(g_hw);
            read(ctx);
        }
        return Field{testing::internal::GetCapturedStdout(), ctx.gpr[3]};
    };

    Field f = field(0);
    EXPECT_EQ(f.printed, "demo: wii motor on\n");
    EXPECT_EQ(f.home, 0u);
    pass();
    ASSERT_FALSE(pad.rumbles.empty()) << "the demo's motor reached the gamepad";
    EXPECT_NE(pad.rumbles.back().low | pad.rumbles.back().high, 0);

    // Up on the pad, L, and the left stick full right.
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    f = field(1);
    EXPECT_EQ(f.printed,
              "demo: kpad classic hold 00002001 trigger 00002001 release 00000000\n"
              "demo: kpad classic sticks 100 0 0 0 triggers 100 0\n");
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    f = field(2);
    EXPECT_EQ(f.printed,
              "demo: kpad classic hold 00000000 trigger 00000000 release 00002001\n"
              "demo: kpad classic sticks 0 0 0 0 triggers 0 0\n");
    // Nothing changed: nothing printed.
    EXPECT_EQ(field(3).printed, "");

    // Home ends the reading, and the motor stops.
    pad.button(SDL_GAMEPAD_BUTTON_GUIDE, true);
    f = field(4);
    EXPECT_EQ(f.printed, "demo: kpad classic hold 00000800 trigger 00000800 release 00000000\ndemo: wii motor off\n");
    EXPECT_EQ(f.home, 1u);
    pass();
    ASSERT_FALSE(pad.rumbles.empty());
    EXPECT_EQ(pad.rumbles.back().low | pad.rumbles.back().high, 0) << "the motor stopped at the gamepad";

    pad.unplug();
    virtual_pad_events();
    pass();
    wpad_set_classic(false);
    ppc_module_set(before);
}

}  // namespace
