// One gamepad as a Classic Controller, on SDL's virtual gamepads: the default
// mapping, face buttons by position and by label, action bindings, analog
// triggers and the sticks' dead zone.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "frontend/video_input.h"
#include "tests/virtual_pad.h"

namespace {

// The vendor and product numbers let SDL tell the models apart, which decides the labels it
// reports for the face buttons.
struct PadModel {
    const char* name;
    uint16_t vendor, product;
};
const PadModel kGeneric{"generic", 0, 0};
const PadModel kSwitchPro{"Switch Pro", 0x057E, 0x2009};
const PadModel kPs5{"PS5", 0x054C, 0x0CE6};

// A virtual gamepad, opened, with every button and axis.
class VirtualPad {
public:
    // A failed attach leaves id at 0 and pad null, so tests assert on pad before they call set.
    explicit VirtualPad(const PadModel& model) {
        SDL_VirtualJoystickDesc desc = virtual_pad_desc(model.name, model.vendor, model.product);
        id = SDL_AttachVirtualJoystick(&desc);
        pad = id ? SDL_OpenGamepad(id) : nullptr;
    }
    // Closes the gamepad before its device goes away, and skips whatever the constructor did not
    // get. Tests that build one pad per case rely on this to leave no device behind.
    ~VirtualPad() {
        if (pad) SDL_CloseGamepad(pad);
        if (id) SDL_DetachVirtualJoystick(id);
    }
    // Sets the complete state, not a change to the last one: everything is released first, then
    // the listed buttons and axes are applied.
    void set(std::vector<SDL_GamepadButton> held, std::vector<std::pair<SDL_GamepadAxis, int16_t>> axes = {}) {
        SDL_Joystick* j = SDL_GetGamepadJoystick(pad);
        for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) SDL_SetJoystickVirtualButton(j, b, false);
        // A trigger at rest is -32768 in raw terms; a plain 0 would leave it half pressed.
        for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) SDL_SetJoystickVirtualAxis(j, a, raw(a, 0));
        for (SDL_GamepadButton b : held) SDL_SetJoystickVirtualButton(j, b, true);
        for (auto [a, v] : axes) SDL_SetJoystickVirtualAxis(j, a, raw(a, v));
        // The virtual values reach the gamepad only on an update; the check below then proves that
        // raw() came back as the value asked for.
        SDL_UpdateJoysticks();
        for (auto [a, v] : axes) EXPECT_EQ(SDL_GetGamepadAxis(pad, a), v) << SDL_GetGamepadStringForAxis(a);
    }
    // A trigger's raw range is the whole signed range; the gamepad reports 0..32767.
    static int16_t raw(int axis, int16_t value) {
        // The division rounds up to make up for the rounding down on the way back: 12001 becomes
        // 24003 - 32768 = -8765, which the gamepad reports as 12001 again. 0 gives -32768 and
        // 32767 gives 32767.
        bool trigger = axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        return trigger ? int16_t((int64_t(value) * 65535 + 32766) / 32767 - 32768) : value;
    }
    SDL_JoystickID id = 0;
    SDL_Gamepad* pad = nullptr;
};

class GamepadTest : public testing::Test {
protected:
    // SDL starts once for the suite, and a failure here stops its tests from running against no
    // gamepad support.
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError(); }
    // These globals steer classic_from_pad. A pad_bind entry of -1 leaves its action on the
    // default mapping.
    void SetUp() override {
        for (int32_t& b : pad_bind) b = -1;
        face_by_label = false;
        dead_zone = 0.15f;
    }
    // Puts the globals back, so a test's bindings do not reach later tests in the same process.
    void TearDown() override { SetUp(); }
};

// A by_position of 0 marks a button that must press nothing.
struct ButtonCase {
    SDL_GamepadButton button;
    uint32_t by_position;
};

TEST_F(GamepadTest, DefaultMappingByPosition) {
    VirtualPad v(kGeneric);
    ASSERT_NE(v.pad, nullptr) << SDL_GetError();
    const ButtonCase cases[] = {
        {SDL_GAMEPAD_BUTTON_DPAD_UP, CC_UP},       {SDL_GAMEPAD_BUTTON_DPAD_DOWN, CC_DOWN},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, CC_LEFT},   {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, CC_RIGHT},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, CC_L},  {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, CC_R},
        {SDL_GAMEPAD_BUTTON_START, CC_PLUS},       {SDL_GAMEPAD_BUTTON_GUIDE, CC_HOME},
        {SDL_GAMEPAD_BUTTON_EAST, CC_A},           {SDL_GAMEPAD_BUTTON_SOUTH, CC_B},
        {SDL_GAMEPAD_BUTTON_NORTH, CC_X},          {SDL_GAMEPAD_BUTTON_WEST, CC_Y},
        {SDL_GAMEPAD_BUTTON_BACK, 0},              {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0},
    };
    for (const ButtonCase& c : cases) {
        v.set({c.button});
        ClassicState s = classic_from_pad(v.pad);
        EXPECT_EQ(s.buttons, c.by_position) << SDL_GetGamepadStringForButton(c.button);
        EXPECT_EQ(s.connected, 1);
        // The shoulder buttons are digital, yet L and R must also report their analog trigger
        // fully pressed, and no other button may move it.
        EXPECT_EQ(s.left_trigger, c.by_position == CC_L ? 1.0f : 0.0f);
        EXPECT_EQ(s.right_trigger, c.by_position == CC_R ? 1.0f : 0.0f);
    }
}

// The south_label is what SDL must report for the model; the other four are the bits expected from
// each position.
struct LabelCase {
    PadModel model;
    SDL_GamepadButtonLabel south_label;
    uint32_t south, east, north, west;
};

// Only south and east differ between the models: south gives A where it is labelled A or Cross,
// and B on the Switch Pro. North stays X and west stays Y in each row.
TEST_F(GamepadTest, FaceButtonsByLabel) {
    const LabelCase cases[] = {
        {kGeneric, SDL_GAMEPAD_BUTTON_LABEL_A, CC_A, CC_B, CC_X, CC_Y},
        {kPs5, SDL_GAMEPAD_BUTTON_LABEL_CROSS, CC_A, CC_B, CC_X, CC_Y},
        {kSwitchPro, SDL_GAMEPAD_BUTTON_LABEL_B, CC_B, CC_A, CC_X, CC_Y},
    };
    face_by_label = true;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.model.name);
        VirtualPad v(c.model);
        ASSERT_NE(v.pad, nullptr) << SDL_GetError();
        // If SDL took the pad for another model, the expected bits below would mean nothing.
        ASSERT_EQ(SDL_GetGamepadButtonLabel(v.pad, SDL_GAMEPAD_BUTTON_SOUTH), c.south_label);
        const std::pair<SDL_GamepadButton, uint32_t> presses[] = {
            {SDL_GAMEPAD_BUTTON_SOUTH, c.south},
            {SDL_GAMEPAD_BUTTON_EAST, c.east},
            {SDL_GAMEPAD_BUTTON_NORTH, c.north},
            {SDL_GAMEPAD_BUTTON_WEST, c.west},
        };
        for (auto [button, bits] : presses) {
            v.set({button});
            EXPECT_EQ(classic_from_pad(v.pad).buttons, bits) << SDL_GetGamepadStringForButton(button);
        }
    }
}

TEST_F(GamepadTest, ActionBindingsReplaceTheDefaults) {
    VirtualPad v(kGeneric);
    ASSERT_NE(v.pad, nullptr) << SDL_GetError();
    pad_bind[0] = SDL_GAMEPAD_BUTTON_WEST;       // jump (A) on the west button
    pad_bind[5] = SDL_GAMEPAD_BUTTON_BACK;       // start (Plus) on Back
    pad_bind[7] = 99;                            // out of range: the default mapping
    // Both sides of each move are pressed: the new button must give the action and the old one
    // must give nothing. The right shoulder keeps R although entry 7 is out of range.
    const std::pair<SDL_GamepadButton, uint32_t> presses[] = {
        {SDL_GAMEPAD_BUTTON_WEST, CC_A},          // no longer Y
        {SDL_GAMEPAD_BUTTON_EAST, 0},             // A moved away from it
        {SDL_GAMEPAD_BUTTON_BACK, CC_PLUS},
        {SDL_GAMEPAD_BUTTON_START, 0},
        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, CC_R},
    };
    for (auto [button, bits] : presses) {
        v.set({button});
        EXPECT_EQ(classic_from_pad(v.pad).buttons, bits) << SDL_GetGamepadStringForButton(button);
    }
}

// The steps must run in this order, because the log line appears only when the triggers go from
// released to pressed, and that state carries over from one call to the next. The press starts
// just above 12000.
TEST_F(GamepadTest, AnalogTriggersPressZ) {
    VirtualPad v(kGeneric);
    ASSERT_NE(v.pad, nullptr) << SDL_GetError();
    const std::string line = "pad: analog trigger pressed -> Z (Surge Trigger / skip)\n";
    struct Step {
        SDL_GamepadAxis axis;
        int16_t value;
        uint32_t bits;
        std::string log;
    };
    const Step steps[] = {
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 12000, 0, ""},
        {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 12001, CC_ZL | CC_MINUS, line},
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767, CC_ZL | CC_MINUS, ""},  // still held: no new line
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0, 0, ""},
        {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000, CC_ZL | CC_MINUS, line},
    };
    // The capture starts after set(), so the log holds only what classic_from_pad writes.
    for (const Step& s : steps) {
        v.set({}, {{s.axis, s.value}});
        testing::internal::CaptureStderr();
        EXPECT_EQ(classic_from_pad(v.pad).buttons, s.bits) << s.value;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.log) << s.value;
    }
    // Action "z" on a button of its own: the triggers press nothing.
    pad_bind[4] = SDL_GAMEPAD_BUTTON_LEFT_STICK;
    // Even full travel gives 0 here; the bound stick button then gives the same Z and Minus bits
    // the triggers gave before.
    v.set({}, {{SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767}});
    EXPECT_EQ(classic_from_pad(v.pad).buttons, 0u);
    v.set({SDL_GAMEPAD_BUTTON_LEFT_STICK});
    EXPECT_EQ(classic_from_pad(v.pad).buttons, CC_ZL | CC_MINUS);
}

// The dead zone works on the stick's length and keeps its direction, and what lies beyond it is
// stretched to the full range. For 0.575 that is (0.575 - 0.15) / 0.85 = 0.5. For (0.45, 0.6) the
// length 0.75 with a zone of 0.5 gives 0.5, so the result is (0.3, 0.4). A length right on the
// edge gives 0, and a centred stick with no zone must not divide by zero.
TEST(PadDeadZone, Radial) {
    struct Case {
        float x, y, dz, want_x, want_y;
    };
    const Case cases[] = {
        {0.1f, 0, 0.15f, 0, 0},       {1, 0, 0.15f, 1, 0},       {0.575f, 0, 0.15f, 0.5f, 0},
        {0.15f, 0, 0.15f, 0, 0},      {0, 0, 0, 0, 0},           {0.45f, 0.6f, 0.5f, 0.3f, 0.4f},
        {1, 1, 0.15f, 0.70710677f, 0.70710677f},  // past full travel: the unit circle
    };
    for (const Case& c : cases) {
        float x = c.x, y = c.y;
        pad_dead_zone(x, y, c.dz);
        EXPECT_NEAR(x, c.want_x, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(y, c.want_y, 1e-5) << c.x << "," << c.y;
    }
}

TEST_F(GamepadTest, SticksUpPositiveWithTheDeadZone) {
    VirtualPad v(kGeneric);
    ASSERT_NE(v.pad, nullptr) << SDL_GetError();
    // SDL counts a stick pushed up as negative, while the state counts up as positive. -32768 is
    // one step past 32767 and must still end at exactly 1.
    v.set({}, {{SDL_GAMEPAD_AXIS_LEFTY, -32768}, {SDL_GAMEPAD_AXIS_RIGHTX, 3000}, {SDL_GAMEPAD_AXIS_RIGHTY, 0}});
    ClassicState s = classic_from_pad(v.pad);
    EXPECT_FLOAT_EQ(s.left_y, 1.0f);
    EXPECT_FLOAT_EQ(s.left_x, 0.0f);
    EXPECT_FLOAT_EQ(s.right_x, 0.0f);  // 3000 of 32767 is inside 0.15
    // The zone is read on each call, so the same stick position now gets through as about 0.0916.
    dead_zone = 0;
    s = classic_from_pad(v.pad);
    EXPECT_NEAR(s.right_x, 3000 / 32767.0f, 1e-6);
}

}  // namespace
