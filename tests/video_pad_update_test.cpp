// The per-pass input update: SDL virtual gamepads plugged onto channels in each
// input mode, the keys file's bindings through a pass, the menu's released
// state and swallowed keys, the drag detector, the pointer, the test script,
// the skip-prompt rule and rumble, down to the serial interface's pad words.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "frontend/glyphs.h"
#include "frontend/video.h"
#include "frontend/video_input.h"
#include "frontend/video_pad_update.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/ppc_contract.h"
#include "tests/virtual_pad.h"
#include "tests/test_support.h"

namespace {

// Hands the queued device events to the input mapping; returns its log lines.
std::string pump() {
    testing::internal::CaptureStderr();
    virtual_pad_events();
    return testing::internal::GetCapturedStderr();
}

class PadUpdateTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, test_video_driver());
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void SetUp() override {
        base_ns = pf_now_ns();
        mode(0);
        bindings.clear();
        face_by_label = false;
        dead_zone = 0.15f;
        rumble_enabled = true;
        for (int c = 0; c < 4; ++c) video_set_rumble(c, false);
        pump();
        for (int c = 0; c < 4; ++c) ASSERT_EQ(pad_on_channel(c), nullptr) << "a pad left over on channel " << c + 1;
    }
    void TearDown() override {
        pads.clear();
        pump();
        for (int c = 0; c < 4; ++c) video_set_rumble(c, false);
        pass();
    }
    static void mode(int32_t m) {
        VideoOptions o;
        o.input = -1;
        video_configure(o);
        keys_input = m;
    }
    Plugged& plug(const char* name, uint16_t vendor = 0, uint16_t product = 0) {
        pads.push_back(std::make_unique<Plugged>(name, vendor, product));
        return *pads.back();
    }
    void press(SDL_Scancode s, bool down = true) { keys[s] = down; }
    // One pass, ms milliseconds into the test; the clock only ever goes forward.
    void pass(int64_t ms = 0) {
        in.keys = keys;
        in.key_count = SDL_SCANCODE_COUNT;
        in.now_ns = base_ns + ms * 1000000;
        pad_pass(in);
    }
    int64_t base_ns = 0;
    bool keys[SDL_SCANCODE_COUNT] = {};
    PadInput in;
    std::vector<std::unique_ptr<Plugged>> pads;
};

struct ModeCase {
    int32_t mode;
    const char* name;
    int first_channel;         // where the first pad lands, from 1
    const char* first_suffix;  // of its log line
    int pads_taken;
    bool keyboard_channel;     // channel 1 connected without a pad
};

TEST_F(PadUpdateTest, HotPlugOntoChannelsInEachInputMode) {
    const ModeCase cases[] = {
        {0, "Auto", 1, ", with the keyboard and the mouse", 4, true},
        {1, "Pad", 1, "", 4, false},
        {2, "Keyboard", 2, "", 3, true},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.mode);
        pass();
        EXPECT_EQ(video_classic(0).connected, c.keyboard_channel);
        for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(video_classic(ch).connected, 0);

        const char* names[] = {"one", "two", "three", "four", "five"};
        for (int i = 0; i < c.pads_taken + 1; ++i) {
            plug(names[i]);
            const std::string log = pump();
            if (i == c.pads_taken) {
                EXPECT_EQ(log, std::string("video: a fifth pad (") + names[i] + "): no channel for it\n");
                continue;
            }
            const int channel = c.first_channel + i;
            const char* type = SDL_GetGamepadStringForType(SDL_GetGamepadType(pad_on_channel(channel - 1)));
            EXPECT_EQ(log, "video: pad \"" + std::string(names[i]) + "\" (" + (type ? type : "") + ") on channel " +
                               std::to_string(channel) + (i == 0 ? c.first_suffix : "") + "\n");
        }
        pass();
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(video_classic(ch).connected, 1) << ch;

        // Channels are not compacted: the next pad takes the freed one.
        pads[1]->unplug();
        EXPECT_EQ(pump(), "video: pad \"two\" off channel " + std::to_string(c.first_channel + 1) + "\n");
        EXPECT_EQ(pad_on_channel(c.first_channel), nullptr);
        plug("six");
        EXPECT_NE(pump().find("\"six\" (") , std::string::npos);
        ASSERT_NE(pad_on_channel(c.first_channel), nullptr);
        EXPECT_STREQ(SDL_GetGamepadName(pad_on_channel(c.first_channel)), "six");
        pads.clear();
        pump();
    }
}

TEST_F(PadUpdateTest, UnpluggedBetweenEventAndPass) {
    Plugged& p = plug("gone");
    pump();
    p.button(SDL_GAMEPAD_BUTTON_EAST, true);
    pass();
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_A));
    video_set_rumble(0, true);
    pass();
    // Pulled out: the pass before the removed event reads a released pad and does not crash.
    p.unplug();
    video_set_rumble(0, false);
    pass(10);
    EXPECT_EQ(video_classic(0).buttons, 0u);
    EXPECT_EQ(pump(), "video: pad \"gone\" off channel 1\n");
    pass(20);
    EXPECT_EQ(video_classic(0).connected, 1);  // the keyboard's
}

TEST_F(PadUpdateTest, SouthButtonLabelledBReachesThePadWordAsB) {
    face_by_label = true;
    Plugged& p = plug("Switch Pro", 0x057E, 0x2009);
    pump();
    ASSERT_NE(pad_on_channel(0), nullptr);
    ASSERT_EQ(SDL_GetGamepadButtonLabel(pad_on_channel(0), SDL_GAMEPAD_BUTTON_SOUTH), SDL_GAMEPAD_BUTTON_LABEL_B);
    p.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pass();
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_B));
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    uint32_t w0 = 0, w1 = 0;
    si_pad_state(0, w0, w1);
    EXPECT_EQ(w0, 0x02808080u);  // GameCube B, sticks at rest
    EXPECT_EQ(w1, 0x80800000u);
}

TEST_F(PadUpdateTest, KeyboardAndGamepadShareChannelOne) {
    ASSERT_TRUE(parse_keys("[Classic]\nA = Space\nLeft Stick Right = D\nLeft Stick Up = W\nL = Q\n", "t", true));
    Plugged& p = plug("pad");
    pump();
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_D);
    p.button(SDL_GAMEPAD_BUTTON_WEST, true);
    p.axis(SDL_GAMEPAD_AXIS_LEFTX, 3000);  // inside the dead zone: the keyboard's stick stays
    pass();
    ClassicState s = video_classic(0);
    EXPECT_EQ(s.buttons, uint32_t(CC_A | CC_Y));
    EXPECT_FLOAT_EQ(s.left_x, 1.0f);
    EXPECT_FLOAT_EQ(s.left_y, 0.0f);
    // Diagonal keys: both axes at 0.7071; a full gamepad stick is longer and replaces them.
    press(SDL_SCANCODE_W);
    pass();
    EXPECT_NEAR(video_classic(0).left_x, 0.7071f, 1e-4);
    EXPECT_NEAR(video_classic(0).left_y, 0.7071f, 1e-4);
    p.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
    press(SDL_SCANCODE_Q);
    pass();
    s = video_classic(0);
    EXPECT_FLOAT_EQ(s.left_x, -1.0f);
    EXPECT_FLOAT_EQ(s.left_y, 0.0f);
    EXPECT_EQ(s.left_trigger, 1.0f);
    // Keyboard mode: the gamepad is on channel 2 and channel 1 is the keys alone.
    pads.clear();
    pump();
    mode(2);
    Plugged& q = plug("second");
    pump();
    q.button(SDL_GAMEPAD_BUTTON_EAST, true);
    pass();
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_A | CC_L));
    EXPECT_EQ(video_classic(1).buttons, uint32_t(CC_A));
    // Pad mode: the keys drive no channel.
    mode(1);
    pass();
    EXPECT_EQ(video_classic(0).connected, 0);
    EXPECT_EQ(video_classic(1).buttons, uint32_t(CC_A));
}

TEST_F(PadUpdateTest, RemoteBindingsStickRaiseAndAltEnter) {
    testing::internal::CaptureStderr();
    ASSERT_FALSE(parse_keys("A = Return\nStick Up = W\nStick Right = D\nWalk = Left Shift\nRaise = R\n"
                            "Raise Alt = F\nZ = Z\n[Nothing]\nC = C\n",
                            "t", true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "video: t:8: no section [Nothing] ([Wii Remote], [Classic Controller])\n");
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_W);
    press(SDL_SCANCODE_D);
    press(SDL_SCANCODE_C);
    pass();
    PadState s = video_pad();
    EXPECT_EQ(s.buttons, uint32_t(WR_A | WR_C));  // the stick's pseudo-bits stay behind
    EXPECT_NEAR(s.stick_x, 0.7071f, 1e-4);
    EXPECT_NEAR(s.stick_y, 0.7071f, 1e-4);
    press(SDL_SCANCODE_LSHIFT);
    press(SDL_SCANCODE_R);
    pass();
    s = video_pad();
    EXPECT_NEAR(s.stick_x, 0.35355f, 1e-4);
    EXPECT_EQ(s.raise, 1);
    // Raise follows its bindings while they are held, and is 0 when neither is.
    struct RaiseCase {
        bool r, f;
        int32_t raise;
    } raise_cases[] = {
        {false, false, 0}, {false, true, -1}, {true, true, -1}, {true, false, 1}, {false, false, 0},
    };
    for (const RaiseCase& c : raise_cases) {
        press(SDL_SCANCODE_R, c.r);
        press(SDL_SCANCODE_F, c.f);
        pass();
        EXPECT_EQ(video_pad().raise, c.raise) << "R " << c.r << " F " << c.f;
    }
    // Alt+Enter is the full-screen hotkey, not A.
    in.alt = true;
    pass();
    EXPECT_EQ(video_pad().buttons & WR_A, 0u);
    in.alt = false;
    pass();
    EXPECT_EQ(video_pad().buttons & WR_A, uint32_t(WR_A));
}

TEST_F(PadUpdateTest, MenuReleasesEverythingAndSwallowsHeldKeys) {
    ASSERT_TRUE(parse_keys("[Classic]\nPlus = Return\nA = Space\n", "t", true));
    Plugged& p = plug("pad");
    pump();
    mode(2);  // the pad stays where it is: channel 1
    p.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    press(SDL_SCANCODE_RETURN);
    pass();
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_PLUS));
    pad_update(true);
    for (int c = 0; c < 4; ++c) {
        ClassicState s = video_classic(c);
        EXPECT_EQ(s.buttons, 0u);
        EXPECT_EQ(s.connected, c == 0);
    }
    // Closed with Return still held: it presses nothing until released and pressed again.
    pass(10);
    EXPECT_EQ(video_classic(0).buttons, 0u);
    press(SDL_SCANCODE_SPACE);
    pass(15);
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_A));
    press(SDL_SCANCODE_RETURN, false);
    pass(20);
    press(SDL_SCANCODE_RETURN);
    pass(30);
    EXPECT_EQ(video_classic(0).buttons, uint32_t(CC_A | CC_PLUS));
}

TEST_F(PadUpdateTest, FastSwingWithTheButtonHeldShakes) {
    ASSERT_FALSE(parse_keys("Shake = Drag Left\n", "t", true));
    in.window_w = 400;
    in.window_h = 300;
    in.mouse_focus = true;
    in.mouse_buttons = SDL_BUTTON_LMASK;
    struct Step {
        int64_t ms;
        float x;
        bool shake;
    };
    // 3 px per 20 ms is half a window height a second: slow. 51 px is 8.5 and
    // lifts the smoothed speed past 1.5; at 1140 the mouse stops, yet the
    // smoothed speed is still above, so the drag lasts until 1260.
    const Step steps[] = {
        {1000, 0, false},  {1020, 3, false},   {1040, 6, false},   {1060, 9, false},
        {1080, 60, true},  {1100, 120, true},  {1120, 180, true},  {1140, 180, true},
        {1240, 180, true}, {1259, 180, true},  {1261, 180, false},
    };
    for (const Step& s : steps) {
        in.mouse_x = s.x;
        pass(s.ms);
        EXPECT_EQ(video_pad().shake, s.shake) << s.ms;
    }
    // Without the button the swing shakes nothing.
    in.mouse_buttons = 0;
    in.mouse_x = 400;
    pass(1280);
    EXPECT_EQ(video_pad().shake, 0);
}

struct PointerCase {
    float mx, my;
    int w, h;
    bool wide, valid;
    float x, y;
};

TEST(PadPointer, PictureInsideTheWindow) {
    const PointerCase cases[] = {
        {160, 0, 1280, 720, false, true, -1, -1},       // 4:3 picture 960 wide, pillarboxed
        {1120, 720, 1280, 720, false, true, 1, 1},
        {640, 360, 1280, 720, false, true, 0, 0},
        {100, 360, 1280, 720, false, false, -1.125f, 0},
        {0, 0, 1280, 720, true, true, -1, -1},          // 16:9 fills it
        {320, 60, 640, 600, false, true, 0, -1},        // letterboxed: 480 high from y 60
        {640, 59, 640, 600, false, false, 1, -1.0041667f},
    };
    for (const PointerCase& c : cases) {
        float x, y;
        EXPECT_EQ(pad_pointer(c.mx, c.my, c.w, c.h, c.wide, x, y), c.valid) << c.mx << "," << c.my;
        EXPECT_NEAR(x, c.x, 1e-5);
        EXPECT_NEAR(y, c.y, 1e-5);
    }
}

TEST_F(PadUpdateTest, PointerOverThePictureOnlyWithFocus) {
    in.window_w = 640;
    in.window_h = 480;
    in.mouse_x = 480;
    in.mouse_y = 120;
    pass();
    EXPECT_EQ(video_pad().pointer_valid, 0);
    in.mouse_focus = true;
    pass();
    PadState s = video_pad();
    EXPECT_EQ(s.pointer_valid, 1);
    EXPECT_FLOAT_EQ(s.pointer_x, 0.5f);
    EXPECT_FLOAT_EQ(s.pointer_y, -0.5f);
}

struct ScriptCase {
    const char* text;
    std::vector<PadScriptEntry> entries;
};

TEST(PadScript, Parse) {
    const ScriptCase cases[] = {
        {"", {}},
        {"1:A", {{1, WR_A, false, false, 0, 0}}},
        {"  0.5:AB12+-HUDLR  2:X", {{0.5, 0x9F1F, false, false, 0, 0}, {2, 0, true, false, 0, 0}}},
        {"1:aZ?A", {{1, WR_A, false, false, 0, 0}}},  // case-sensitive, others ignored
        {"3:@0.25,-0.5 4:B", {{3, 0, false, true, 0.25f, -0.5f}, {4, WR_B, false, false, 0, 0}}},
        {"3:@0.25 4:B", {{4, WR_B, false, false, 0, 0}}},  // a position without its Y sets nothing
        {"1:A x:B 3:A", {{1, WR_A, false, false, 0, 0}}},  // stops at the entry without a number
        {"1A 2:B", {}},
        {"inf:A nan:B", {}},
        {"1:", {{1, 0, false, false, 0, 0}}},
    };
    for (const ScriptCase& c : cases) {
        const std::vector<PadScriptEntry> got = pad_parse_script(c.text);
        ASSERT_EQ(got.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, c.entries[i].time) << c.text;
            EXPECT_EQ(got[i].bits, c.entries[i].bits) << c.text;
            EXPECT_EQ(got[i].shake, c.entries[i].shake) << c.text;
            EXPECT_EQ(got[i].pointer, c.entries[i].pointer) << c.text;
            EXPECT_EQ(got[i].x, c.entries[i].x) << c.text;
            EXPECT_EQ(got[i].y, c.entries[i].y) << c.text;
        }
    }
}

TEST(PadScript, PressesLastAFifteenthOfASecondAndPositionsHold) {
    const std::vector<PadScriptEntry> s = pad_parse_script("1:A 1.1:BX 2:@0.5,0.5 3:@-1,1");
    struct At {
        double t;
        uint32_t bits;
        bool shake, pointer;
        float x;
    };
    const At ats[] = {
        {0.99, 0, false, false, 0},     {1.0, WR_A, false, false, 0},   {1.12, WR_A | WR_B, true, false, 0},
        {1.2, WR_B, true, false, 0},    {1.26, 0, false, false, 0},     {2.5, 0, false, true, 0.5f},
        {30, 0, false, true, -1},
    };
    for (const At& a : ats) {
        uint32_t bits;
        bool shake, pointer;
        float x = 0, y = 0;
        pad_script_at(s, a.t, bits, shake, pointer, x, y);
        EXPECT_EQ(bits, a.bits) << a.t;
        EXPECT_EQ(shake, a.shake) << a.t;
        EXPECT_EQ(pointer, a.pointer) << a.t;
        if (pointer) {
            EXPECT_EQ(x, a.x) << a.t;
        }
    }
    EXPECT_EQ(pad_script_classic(WR_RIGHT | WR_MINUS | WR_DOWN | WR_HOME | WR_PLUS | WR_LEFT | WR_UP | WR_B | WR_2 |
                                 WR_A | WR_1),
              uint32_t(CC_RIGHT | CC_MINUS | CC_DOWN | CC_HOME | CC_PLUS | CC_LEFT | CC_UP | CC_B | CC_Y | CC_A | CC_X));
}

TEST(PadSkipPrompt, StartBecomesZAndMinus) {
    ClassicState c[4]{};
    c[0].buttons = CC_PLUS | CC_A;
    c[2].buttons = CC_PLUS;
    c[3].buttons = CC_B;
    pad_skip_prompt(c);
    EXPECT_EQ(c[0].buttons, uint32_t(CC_ZL | CC_MINUS | CC_A));
    EXPECT_EQ(c[1].buttons, 0u);
    EXPECT_EQ(c[2].buttons, uint32_t(CC_ZL | CC_MINUS));
    EXPECT_EQ(c[3].buttons, uint32_t(CC_B));
}

TEST_F(PadUpdateTest, RumbleFollowsTheSerialInterfacesMotorBits) {
    plug("one");
    Plugged& two = plug("two");
    pump();
    ASSERT_NE(pad_on_channel(1), nullptr);
    auto motor = [](int c, uint32_t bits) {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        const bool gamecube = g_gamecube;
        g_gamecube = true;
        si_write(12 * c, bits);
        g_gamecube = gamecube;
    };
    struct Step {
        int64_t ms;
        uint32_t bits;  // channel 2's output buffer
        size_t calls;   // rumble calls seen so far
    };
    // SDL hands the pad's driver only changes of strength: the start again at
    // 501 ms (which only renews the second the motor runs) does not show here.
    const Step steps[] = {
        {0, 1, 1},      // started
        {100, 1, 1},
        {501, 1, 1},
        {600, 2, 2},    // stopped once
        {700, 2, 2},
        {800, 1, 3},
    };
    for (const Step& s : steps) {
        motor(1, s.bits);
        pass(s.ms);
        ASSERT_EQ(two.rumbles.size(), s.calls) << s.ms;
    }
    EXPECT_EQ(two.rumbles[0].low, 0x6000);
    EXPECT_EQ(two.rumbles[0].high, 0xA000);
    EXPECT_EQ(two.rumbles[1].low, 0);
    EXPECT_EQ(two.rumbles[1].high, 0);
    EXPECT_TRUE(pads[0]->rumbles.empty());
    // Switched off in the settings: the running motor stops and stays off.
    rumble_enabled = false;
    pass(900);
    pass(2000);
    ASSERT_EQ(two.rumbles.size(), 4u);
    EXPECT_EQ(two.rumbles[3].low, 0);
    motor(1, 0);
}

// The button prompts follow the device used last: a DualSense plugged in and
// nothing pressed yet gives PlayStation pictures, a key the keyboard's, the
// pad again PlayStation's, and the pad stays the one used last when it is
// pulled out; a pad of no known kind shows Xbox pictures. Each change moves
// the glyph epoch, so the texture cache decodes the prompts again.
TEST_F(PadUpdateTest, PromptFamilyFollowsTheDeviceUsedLast) {
    ASSERT_TRUE(parse_keys("[Classic Controller]\nA = Space\n", "t", true));
    glyphs_init("auto", true);
    glyphs_used(-2);
    pass();
    EXPECT_EQ(glyphs_family(), GLYPHS_KEYBOARD);  // nothing plugged in

    Plugged& ps5 = plug("DualSense", 0x054C, 0x0CE6);
    pump();
    struct Step {
        const char* what;
        bool key, button;
        bool unplug;
        int family;
        bool epoch_moves;
    };
    const Step steps[] = {
        {"plugged in, nothing pressed", false, false, false, GLYPHS_PLAYSTATION, true},
        {"again", false, false, false, GLYPHS_PLAYSTATION, false},
        {"a key", true, false, false, GLYPHS_KEYBOARD, true},
        {"the key held", true, false, false, GLYPHS_KEYBOARD, false},
        {"let go", false, false, false, GLYPHS_KEYBOARD, false},
        {"the pad's button", false, true, false, GLYPHS_PLAYSTATION, true},
        {"pulled out", false, false, true, GLYPHS_PLAYSTATION, false},
    };
    int64_t ms = 0;
    for (const Step& st : steps) {
        const int before = glyphs_epoch();
        press(SDL_SCANCODE_SPACE, st.key);
        ps5.button(SDL_GAMEPAD_BUTTON_SOUTH, st.button);
        if (st.unplug) {
            ps5.unplug();
            pump();
        }
        pass(ms += 20);
        EXPECT_EQ(glyphs_family(), st.family) << st.what;
        EXPECT_EQ(glyphs_epoch() != before, st.epoch_moves) << st.what;
    }

    Plugged& other = plug("some pad");
    pump();
    other.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pass(ms += 20);
    EXPECT_EQ(glyphs_family(), GLYPHS_XBOX);
    glyphs_used(-2);
}

}  // namespace
