// Input mapping, once per render-loop pass: gamepads plugged onto channels,
// the keyboard and mouse through the keys file's bindings, the test script,
// rumble, and one publication of the whole state.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include "frontend/glyphs.h"
#include "frontend/video.h"
#include "frontend/video_pad_update.h"
#include "platform/platform.h"
#include "runtime/core.h"

// Consulted by update_rumble on each pass, so clearing it also stops motors that are already
// running.
bool rumble_enabled = true;

namespace {

// One over the square root of two, so that two full axes together have length 1.
constexpr float k_diagonal = 0.7071f;
constexpr int64_t k_ms = 1000000;

// The index is the channel and null means free. gamepad_added opens the handle stored here and
// gamepad_removed closes it, so other holders must not keep it past a removal.
SDL_Gamepad* chan_pad[4];
// Pads refused for want of a channel: SDL may announce one twice, the log says it once.
std::vector<SDL_JoystickID> refused;

// Bound keys that were down when the menu closed. They press nothing until released, so the Return
// that picks a menu entry does not reach the game.
std::vector<SDL_Scancode> swallow;
bool menu_was_open = false;

// The drag detector, kept between passes.
bool drag_started = false;
// Position and time of the last sample taken, and the time until which drag bindings count.
float drag_x = 0, drag_y = 0;
int64_t drag_t = 0, drag_until = 0;
// Smoothed mouse speed in window heights per second, so the same gesture counts alike in a small
// and a large window.
float drag_speed = 0;

bool hidden = false;

// Rumble per channel: whether the motor runs and when it was last started.
bool motor_on[4];
int64_t motor_started[4];

const std::vector<PadScriptEntry>& script() {
    // The variable is read and parsed once, on first use; later changes to the environment have no
    // effect.
    static const std::vector<PadScriptEntry> s = [] {
        const char* text = pf_getenv("TOVRIK_PAD");
        return text ? pad_parse_script(text) : std::vector<PadScriptEntry>{};
    }();
    return s;
}
bool script_on() {
    static const bool on = pf_getenv("TOVRIK_PAD") != nullptr;
    return on;
}
// Negative until the first scripted pass, whose time becomes second 0 of the script.
int64_t first_update = -1;

const char* text_or_empty(const char* s) { return s ? s : ""; }

// Two axes from four direction bits, with the diagonal brought back to the circle.
void stick_from(uint32_t bits, uint32_t up, uint32_t down, uint32_t left, uint32_t right, float& x, float& y) {
    // Opposite directions cancel to 0. Up and right together give 0.7071 on both axes instead of a
    // vector longer than 1.
    x = float((bits & right) != 0) - float((bits & left) != 0);
    y = float((bits & up) != 0) - float((bits & down) != 0);
    if (x != 0 && y != 0) {
        x *= k_diagonal;
        y *= k_diagonal;
    }
}

void drag_detect(const PadInput& in) {
    // The first pass only records where the mouse is, as there is no earlier position to measure
    // from.
    if (!drag_started) {
        drag_started = true;
        drag_x = in.mouse_x;
        drag_y = in.mouse_y;
        drag_t = in.now_ns;
    }
    const double dt = double(in.now_ns - drag_t) / 1e9;
    // Very short passes return without moving the baseline, so their motion adds up until more
    // than 2 ms have gone by. The height test prevents a division by zero.
    if (dt <= 0.002 || in.window_h < 1) return;
    const double rate = std::hypot(in.mouse_x - drag_x, in.mouse_y - drag_y) / in.window_h / dt;
    // The weight grows with the time passed and reaches 1 at 40 ms. With a height of 720, 36
    // pixels in 10 ms is a rate of 5 and a weight of 0.25: speed goes from 0 to 1.25, then to
    // about 2.19, and the second sample passes the threshold of 1.5.
    const double a = std::min(dt / 0.04, 1.0);
    drag_speed += float(a * (rate - drag_speed));
    drag_x = in.mouse_x;
    drag_y = in.mouse_y;
    drag_t = in.now_ns;
    // Each fast sample extends the drag to 120 ms from now, so a brief slowdown within a swing
    // does not release it.
    if (drag_speed > 1.5f) drag_until = in.now_ns + 120 * k_ms;

}

bool key_down(const PadInput& in, int scancode) {
    // Keeps the lookup inside SDL's array and makes scancode 0, which marks a mouse binding, never
    // count as down.
    return scancode > 0 && scancode < in.key_count && in.keys[scancode];
}

bool swallowed(int scancode) { return std::find(swallow.begin(), swallow.end(), scancode) != swallow.end(); }

bool counts(const PadInput& in, const Binding& b) {
    if (b.scancode) {
        if (!key_down(in, b.scancode) || swallowed(b.scancode)) return false;
        // Alt+Enter is the full-screen hotkey.
        return !(in.alt && (b.scancode == SDL_SCANCODE_RETURN || b.scancode == SDL_SCANCODE_KP_ENTER));
    }
    // Drag bindings need the button held as well as recent fast motion; plain mouse bindings need
    // only the button.
    if (!(in.mouse_buttons & b.mouse_mask)) return false;
    return !b.drag || in.now_ns < drag_until;
}

float magnitude(float x, float y) { return std::hypot(x, y); }

// A gamepad's contribution merged into its channel.
void merge(ClassicState& c, const ClassicState& p) {
    c.connected = 1;
    c.buttons |= p.buttons;
    // The stick pushed further wins as a pair, so x and y never come from different devices.
    // Keyboard (0, 1) against pad (0.3, 0.2) stays (0, 1), and a tie keeps what the channel
    // already has.
    if (magnitude(p.left_x, p.left_y) > magnitude(c.left_x, c.left_y)) {
        c.left_x = p.left_x;
        c.left_y = p.left_y;
    }
    if (magnitude(p.right_x, p.right_y) > magnitude(c.right_x, c.right_y)) {
        c.right_x = p.right_x;
        c.right_y = p.right_y;
    }
    c.left_trigger = std::max(c.left_trigger, p.left_trigger);
    c.right_trigger = std::max(c.right_trigger, p.right_trigger);
}

bool any_input(const ClassicState& s) {
    // Compares with exact zero, which suits sticks that have been through the dead zone: at rest
    // they read 0.
    return s.buttons || s.left_x || s.left_y || s.right_x || s.right_y;
}

void update_rumble(int64_t now) {
    for (int c = 0; c < 4; ++c) {
        SDL_Gamepad* pad = chan_pad[c];
        if (rumble_enabled && pad && video_rumble_wanted(c)) {
            // Each request runs for 1000 ms and is renewed after 500, so a wanted rumble has no
            // gap, yet the motor stops by itself if the loop stalls.
            if (!motor_on[c] || now - motor_started[c] > 500 * k_ms) {
                SDL_RumbleGamepad(pad, 0x6000, 0xA000, 1000);
                motor_started[c] = now;
                motor_on[c] = true;
            }
        } else if (motor_on[c]) {
            // A pad that has gone away gets no stop command, but its flag is cleared either way.
            if (pad && SDL_GamepadConnected(pad)) SDL_RumbleGamepad(pad, 0, 0, 0);
            motor_on[c] = false;
        }
    }
}

void gamepad_added(SDL_JoystickID id) {
    // A pad already on a channel is left alone, so a repeated announcement does not open it twice.
    for (SDL_Gamepad* p : chan_pad)
        if (p && SDL_GetGamepadID(p) == id) return;
    const int mode = pad_input_mode();
    // In keyboard mode the search starts at index 1, which leaves the first channel to the
    // keyboard and mouse.
    int c = mode == 2 ? 1 : 0;
    while (c < 4 && chan_pad[c]) ++c;
    if (c == 4) {
        if (std::find(refused.begin(), refused.end(), id) != refused.end()) return;
        refused.push_back(id);
        rt_log("video: a fifth pad (%s): no channel for it", text_or_empty(SDL_GetGamepadNameForID(id)));
        return;
    }
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    if (!pad) {
        rt_log("video: pad %s: %s", text_or_empty(SDL_GetGamepadNameForID(id)), SDL_GetError());
        return;
    }
    // The channel is taken only after the pad has opened; a failed open leaves it free for the
    // next one.
    chan_pad[c] = pad;
    motor_on[c] = false;
    rt_log("video: pad \"%s\" (%s) on channel %d%s", text_or_empty(SDL_GetGamepadName(pad)),
           text_or_empty(SDL_GetGamepadStringForType(SDL_GetGamepadType(pad))), c + 1,
           c == 0 && mode == 0 ? ", with the keyboard and the mouse" : "");
}

void gamepad_removed(SDL_JoystickID id) {
    // Forgetting the id lets a later refusal of the same id be logged again.
    std::erase(refused, id);
    for (int c = 0; c < 4; ++c) {
        if (!chan_pad[c] || SDL_GetGamepadID(chan_pad[c]) != id) continue;
        // The name is read through the handle, so it has to be logged before the close. Pads on
        // other channels stay where they are.
        rt_log("video: pad \"%s\" off channel %d", text_or_empty(SDL_GetGamepadName(chan_pad[c])), c + 1);
        SDL_CloseGamepad(chan_pad[c]);
        chan_pad[c] = nullptr;
        motor_on[c] = false;
    }
}

}  // namespace

int pad_input_mode() {
    const int32_t from_command_line = video_options().input;
    return from_command_line >= 0 ? from_command_line : keys_input;
}

// The cast turns a negative channel into a large number, so one comparison rejects both ends.
SDL_Gamepad* pad_on_channel(int c) { return unsigned(c) < 4 ? chan_pad[c] : nullptr; }

void pad_device_event(const SDL_Event& event) {
    if (event.type == SDL_EVENT_GAMEPAD_ADDED) gamepad_added(event.gdevice.which);
    else if (event.type == SDL_EVENT_GAMEPAD_REMOVED) gamepad_removed(event.gdevice.which);
}

// On every channel Plus becomes ZL and Minus together, with other buttons kept: 0x0410 (Plus and
// A) turns into 0x1090.
void pad_skip_prompt(ClassicState (&channels)[4]) {
    for (ClassicState& c : channels)
        if (c.buttons & CC_PLUS) c.buttons = (c.buttons & ~CC_PLUS) | CC_ZL | CC_MINUS;
}

// Turns one snapshot of the devices into one published state. The order matters: swallowed keys
// are settled before the bindings are tested, the keyboard fills the first channel before the pads
// merge into it, and the prompt's button change comes last before publishing.
void pad_pass(const PadInput& in) {
    // 1. Keys held when the menu closed press nothing until released.
    if (menu_was_open) {
        menu_was_open = false;
        // Filled anew from the keys held now. One key may appear in several bindings, hence the
        // test that keeps it in the list once.
        swallow.clear();
        for (const Binding& b : bindings)
            if (b.scancode && key_down(in, b.scancode) && !swallowed(b.scancode)) swallow.push_back(SDL_Scancode(b.scancode));
    }
    // A key leaves the list on its first pass up, so its next press counts again.
    std::erase_if(swallow, [&](SDL_Scancode s) { return !key_down(in, s); });

    // 3, 4. The drag detector, then the bindings in file order.
    drag_detect(in);
    uint32_t remote = 0, keyboard = 0;
    bool shake = false;
    // Raise lasts while its binding is held: a pointer raised once must come back.
    int32_t raise = 0;
    for (const Binding& b : bindings) {
        if (!counts(in, b)) continue;
        // Classic bindings collect in their own mask, so one key can press a Remote button and a
        // Classic button at once.
        if (b.classic) {
            keyboard |= b.bits;
            continue;
        }
        remote |= b.bits;
        if (b.shake) shake = true;
        // The last held binding in file order decides when both raise directions are pressed.
        if (b.bits & WR_RAISE_ALT) raise = -1;
        else if (b.bits & WR_RAISE) raise = 1;
    }

    // 5. The Nunchuk stick.
    PadState pad{};
    stick_from(remote, WR_STICK_UP, WR_STICK_DOWN, WR_STICK_LEFT, WR_STICK_RIGHT, pad.stick_x, pad.stick_y);
    // Halves the deflection: a straight push gives 0.5, a diagonal about 0.35 on each axis.
    if (remote & WR_WALK) {
        pad.stick_x /= 2;
        pad.stick_y /= 2;
    }

    // 6. The pointer over the picture; the cursor hides while it is on it.
    bool valid = false;
    if (in.window_w >= 1 && in.window_h >= 1 && in.mouse_focus)
        valid = pad_pointer(in.mouse_x, in.mouse_y, in.window_w, in.window_h, video_options().widescreen,
                            pad.pointer_x, pad.pointer_y);
    // SDL is called only when the answer changes, not on each pass.
    if (valid != hidden) {
        hidden = valid;
        if (valid) SDL_HideCursor();
        else SDL_ShowCursor();
    }

    // 7. The test script.
    uint32_t script_bits = 0;
    if (script_on()) {
        if (first_update < 0) first_update = in.now_ns;
        bool script_shake = false, script_pointer = false;
        float x = 0, y = 0;
        pad_script_at(script(), double(in.now_ns - first_update) / 1e9, script_bits, script_shake, script_pointer,
                      x, y);
        shake = shake || script_shake;
        // The real mouse has priority; the script's pointer is used only while the mouse is off
        // the picture.
        if (!valid && script_pointer) {
            valid = true;
            pad.pointer_x = x;
            pad.pointer_y = y;
        }
    }

    // 8. The Wii Remote as published.
    pad.buttons = (remote & ~(WR_STICK_UP | WR_STICK_DOWN | WR_STICK_LEFT | WR_STICK_RIGHT | WR_RAISE |
                              WR_RAISE_ALT | WR_WALK)) |
                  script_bits;
    pad.pointer_valid = valid;
    pad.shake = shake;
    pad.raise = raise;

    // 9. The keyboard's Classic channel.
    const int mode = pad_input_mode();
    ClassicState channels[4]{};
    // In pad mode the first channel gets neither keyboard nor script, and counts as connected only
    // if a gamepad is on it.
    if (mode != 1) {
        ClassicState& k = channels[0];
        k.connected = 1;
        // The mask keeps the bits the game knows. The stick directions start at 0x10000 and reach
        // it as axes through stick_from instead.
        k.buttons = (keyboard & 0xFFFF) | pad_script_classic(script_bits);
        stick_from(keyboard, CC_LSTICK_UP, CC_LSTICK_DOWN, CC_LSTICK_LEFT, CC_LSTICK_RIGHT, k.left_x, k.left_y);
        stick_from(keyboard, CC_RSTICK_UP, CC_RSTICK_DOWN, CC_RSTICK_LEFT, CC_RSTICK_RIGHT, k.right_x, k.right_y);
        // Keys have no travel, so L and R also press their triggers all the way.
        k.left_trigger = (k.buttons & CC_L) ? 1.0f : 0.0f;
        k.right_trigger = (k.buttons & CC_R) ? 1.0f : 0.0f;
        if (any_input(k)) glyphs_used(-1);
    }

    // 10, 11. The gamepads.
    glyphs_connected(chan_pad[0] ? int(SDL_GetGamepadType(chan_pad[0])) : -1);
    for (int c = 0; c < 4; ++c) {
        // In keyboard mode a pad on the first channel is ignored, while the other channels still
        // read theirs.
        if (!chan_pad[c] || (c == 0 && mode == 2)) continue;
        const ClassicState p = classic_from_pad(chan_pad[c]);
        merge(channels[c], p);
        // Only the first channel influences the glyphs. It reports after the keyboard did, so with
        // both in use the pad's report is the later one.
        if (c == 0 && any_input(p)) glyphs_used(int(SDL_GetGamepadType(chan_pad[0])));
    }

    // 12 to 14.
    if (glyphs_skip_prompt()) pad_skip_prompt(channels);
    update_rumble(in.now_ns);
    video_publish_input(pad, channels);
}

void pad_update(bool menu_open) {
    // The return skips update_rumble as well; a motor already running ends with its 1000 ms
    // request.
    if (menu_open) {
        video_publish_released();
        menu_was_open = true;
        return;
    }
    PadInput in;
    in.keys = SDL_GetKeyboardState(&in.key_count);
    in.alt = (SDL_GetModState() & SDL_KMOD_ALT) != 0;
    in.mouse_buttons = SDL_GetMouseState(&in.mouse_x, &in.mouse_y);
    // Mouse positions are in window coordinates, so the size is taken in the same units and not in
    // pixels. Without mouse focus the pointer is not valid, whatever size is found below.
    if (SDL_Window* w = SDL_GetMouseFocus()) {
        in.mouse_focus = true;
        SDL_GetWindowSize(w, &in.window_w, &in.window_h);
    } else if (SDL_Window* k = SDL_GetKeyboardFocus()) {
        // The drag detector still needs a window height.
        SDL_GetWindowSize(k, &in.window_w, &in.window_h);
    }
    in.now_ns = pf_now_ns();
    pad_pass(in);
}
