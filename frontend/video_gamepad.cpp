// One gamepad as a Classic Controller: custom action buttons, the default
// mapping with face buttons by position or label, analog triggers and sticks.
#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "frontend/ov.h"
#include "frontend/video_input.h"
#include "runtime/core.h"

// Polls one SDL gamepad and turns its state into a ClassicState. pad_bind holds an SDL button for
// each entry of ov_acts, or -1 for the default mapping; video_read_settings fills it from the
// settings file. classic_from_pad gathers these custom bindings first, applies the default buttons
// they leave free, then adds the custom actions, the analog triggers and finally the sticks,
// passed through pad_dead_zone. What is remembered between calls, trigger_held and trigger_logs,
// affects only the log.
int32_t pad_bind[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// About 37% of the trigger's full travel of 32767.
constexpr int16_t k_trigger_threshold = 12000;
// Counted over all gamepads together, for the whole run.
constexpr int k_trigger_log_max = 20;

int trigger_logs = 0;
// Per gamepad: whether its triggers pressed Z at the last update.
std::unordered_map<SDL_JoystickID, bool> trigger_held;

// Cross counts as A here and circle as B below, so label mode also works on pads that carry shapes
// instead of letters.
bool labelled_a(SDL_GamepadButtonLabel l) { return l == SDL_GAMEPAD_BUTTON_LABEL_A || l == SDL_GAMEPAD_BUTTON_LABEL_CROSS; }
bool labelled_b(SDL_GamepadButtonLabel l) { return l == SDL_GAMEPAD_BUTTON_LABEL_B || l == SDL_GAMEPAD_BUTTON_LABEL_CIRCLE; }

// The Classic bit of a face button; by label only A and B move.
uint32_t face_bit(SDL_Gamepad* pad, SDL_GamepadButton button) {
    // West is what remains, so callers may pass only the four face buttons.
    uint32_t by_position = button == SDL_GAMEPAD_BUTTON_EAST    ? CC_A
                           : button == SDL_GAMEPAD_BUTTON_SOUTH ? CC_B
                           : button == SDL_GAMEPAD_BUTTON_NORTH ? CC_X
                                                                : CC_Y;
    if (!face_by_label) return by_position;
    SDL_GamepadButtonLabel label = SDL_GetGamepadButtonLabel(pad, button);
    // South and east can only be A or B and fall back to their position when the label is neither.
    // With A printed on the south button and B on the east one, the two trade places compared with
    // the mapping by position, while a north button labelled X stays CC_X.
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return labelled_a(label) ? CC_A : CC_B;
    case SDL_GAMEPAD_BUTTON_EAST: return labelled_b(label) ? CC_B : CC_A;
    default: return labelled_a(label) ? CC_A : labelled_b(label) ? CC_B : by_position;
    }
}

// SDL's range is -32768 to 32767, so the lowest value would land just below -1 without the clamp.
float axis(SDL_Gamepad* pad, SDL_GamepadAxis a) {
    return std::clamp(float(SDL_GetGamepadAxis(pad, a)) / 32767.0f, -1.0f, 1.0f);
}

}  // namespace

// Works on the stick's distance from the centre, not on each axis, so the direction is kept.
// Expects dz from 0 to below 1.
void pad_dead_zone(float& x, float& y, float dz) {
    float m = std::hypot(x, y);
    if (m <= dz) {
        x = y = 0;
        return;
    }
    // Stretches what lies beyond the dead zone back to 0..1, so that movement starts from zero at
    // its edge: with dz 0.2, a distance of 0.6 becomes 0.4 / 0.8 = 0.5. The cap matters in the
    // diagonals, where the distance can exceed 1.
    float scale = std::min((m - dz) / (1 - dz), 1.0f) / m;
    x *= scale;
    y *= scale;
}

ClassicState classic_from_pad(SDL_Gamepad* pad) {
    // taken marks gamepad buttons that lose their default meaning; rebound collects the Classic
    // bits that now come from a custom button.
    bool taken[SDL_GAMEPAD_BUTTON_COUNT] = {};
    uint32_t rebound = 0;
    for (int i = 0; i < 8; ++i)
        if (pad_bind[i] >= 0 && pad_bind[i] < SDL_GAMEPAD_BUTTON_COUNT) {
            taken[pad_bind[i]] = true;
            rebound |= ov_acts[i].bits;
        }

    static constexpr struct {
        SDL_GamepadButton button;
        uint32_t bits;  // 0: a face button
    } k_defaults[] = {
        {SDL_GAMEPAD_BUTTON_DPAD_UP, CC_UP},         {SDL_GAMEPAD_BUTTON_DPAD_DOWN, CC_DOWN},
        {SDL_GAMEPAD_BUTTON_DPAD_LEFT, CC_LEFT},     {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, CC_RIGHT},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, CC_L},    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, CC_R},
        {SDL_GAMEPAD_BUTTON_START, CC_PLUS},         {SDL_GAMEPAD_BUTTON_GUIDE, CC_HOME},
        {SDL_GAMEPAD_BUTTON_EAST, 0},                {SDL_GAMEPAD_BUTTON_SOUTH, 0},
        {SDL_GAMEPAD_BUTTON_NORTH, 0},               {SDL_GAMEPAD_BUTTON_WEST, 0},
    };
    uint32_t bits = 0;
    for (const auto& d : k_defaults)
        if (!taken[d.button] && SDL_GetGamepadButton(pad, d.button))
            bits |= d.bits ? d.bits : face_bit(pad, d.button);
    // A rebound action must no longer answer to its default button. If an action with CC_A is
    // bound to the north button, north stops giving CC_X through taken, and the default button for
    // CC_A is silenced here.
    bits &= ~rebound;
    // Has to follow the masking above, which would otherwise erase these bits too.
    for (int i = 0; i < 8; ++i)
        if (pad_bind[i] >= 0 && pad_bind[i] < SDL_GAMEPAD_BUTTON_COUNT &&
            SDL_GetGamepadButton(pad, SDL_GamepadButton(pad_bind[i])))
            bits |= ov_acts[i].bits;

    // The triggers stand for the default source of CC_MINUS, so a custom binding of that bit
    // switches them off altogether.
    if (!(rebound & CC_MINUS)) {
        bool pressed = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > k_trigger_threshold ||
                       SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > k_trigger_threshold;
        if (pressed) bits |= CC_ZL | CC_MINUS;
        // A gamepad not seen before is inserted as not held. Comparing with the last update logs
        // the press once, not on every poll while the trigger is down.
        bool& was = trigger_held[SDL_GetGamepadID(pad)];
        if (pressed && !was && trigger_logs < k_trigger_log_max) {
            ++trigger_logs;
            rt_log("pad: analog trigger pressed -> Z (Surge Trigger / skip)");
        }
        was = pressed;
    }

    ClassicState s{};
    s.connected = 1;
    s.buttons = bits;
    s.left_x = axis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    // SDL counts stick movement downwards as positive; the sign is turned so that up is positive.
    s.left_y = -axis(pad, SDL_GAMEPAD_AXIS_LEFTY);
    s.right_x = axis(pad, SDL_GAMEPAD_AXIS_RIGHTX);
    s.right_y = -axis(pad, SDL_GAMEPAD_AXIS_RIGHTY);
    pad_dead_zone(s.left_x, s.left_y, dead_zone);
    pad_dead_zone(s.right_x, s.right_y, dead_zone);
    // The Classic triggers follow the shoulder buttons, fully pressed or not at all, since the
    // pad's analog triggers already serve as Z.
    s.left_trigger = (bits & CC_L) ? 1.0f : 0.0f;
    s.right_trigger = (bits & CC_R) ? 1.0f : 0.0f;
    return s;
}
