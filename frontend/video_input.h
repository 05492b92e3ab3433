// The console controllers as the front end presents them to the game side,
// and the key and mouse bindings of the keys file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Wii Remote with its Nunchuk.
struct PadState {
    uint32_t buttons;
    float pointer_x, pointer_y;  // -1..+1 across the picture, y grows downward
    uint8_t pointer_valid;
    uint8_t shake;
    int32_t raise;               // +1, -1 or 0
    float stick_x, stick_y;      // Nunchuk stick, up positive
};

// One Classic Controller channel.
struct ClassicState {
    uint8_t connected;
    uint32_t buttons;
    float left_x, left_y;        // -1..+1, up positive
    float right_x, right_y;
    float left_trigger, right_trigger;  // 0..1
};

// One key or mouse binding of the keys file.
struct Binding {
    int32_t scancode;    // SDL scancode; 0 for a mouse binding
    uint32_t mouse_mask; // SDL mouse-button mask bits; 0 for a key
    uint32_t bits;
    uint8_t shake;       // the Remote's Shake entry
    uint8_t drag;        // held while the mouse moves fast
    uint8_t classic;     // from the Classic Controller section
};

// Classic Controller button bits.
enum : uint32_t {
    CC_UP = 0x0001, CC_LEFT = 0x0002, CC_ZR = 0x0004, CC_X = 0x0008, CC_A = 0x0010, CC_Y = 0x0020,
    CC_B = 0x0040, CC_ZL = 0x0080, CC_R = 0x0200, CC_PLUS = 0x0400, CC_HOME = 0x0800, CC_MINUS = 0x1000,
    CC_L = 0x2000, CC_DOWN = 0x4000, CC_RIGHT = 0x8000,
    // Binding-only bits that never reach the game.
    CC_LSTICK_UP = 0x10000, CC_LSTICK_DOWN = 0x20000, CC_LSTICK_LEFT = 0x40000, CC_LSTICK_RIGHT = 0x80000,
    CC_RSTICK_UP = 0x100000, CC_RSTICK_DOWN = 0x200000, CC_RSTICK_LEFT = 0x400000, CC_RSTICK_RIGHT = 0x800000,
};

// Wii Remote and Nunchuk button bits.
enum : uint32_t {
    WR_LEFT = 0x0001, WR_RIGHT = 0x0002, WR_DOWN = 0x0004, WR_UP = 0x0008, WR_PLUS = 0x0010, WR_2 = 0x0100,
    WR_1 = 0x0200, WR_B = 0x0400, WR_A = 0x0800, WR_MINUS = 0x1000, WR_Z = 0x2000, WR_C = 0x4000,
    WR_HOME = 0x8000,
    // Binding-only bits that never reach the game.
    WR_STICK_UP = 0x10000, WR_STICK_DOWN = 0x20000, WR_STICK_LEFT = 0x40000, WR_STICK_RIGHT = 0x80000,
    WR_RAISE = 0x1000000, WR_RAISE_ALT = 0x2000000, WR_WALK = 0x4000000,
};

// The keys file's results, read and written on the render thread only.
extern std::vector<Binding> bindings;
extern bool face_by_label;   // face buttons by label rather than position
extern float dead_zone;      // gamepad stick dead zone, fraction of travel
extern int32_t keys_input;   // 0 Auto, 1 Pad, 2 Keyboard

// The text that stands for a missing keys file.
extern const char* const k_default_keys;

std::string trim(const std::string& text);
// A section header (a line starting with "[" once trimmed) and its name; and
// whether that name opens the Classic Controller section.
bool keys_header(const std::string& line, std::string& section);
bool keys_classic_section(const std::string& section);
// Appends to bindings and sets the settings; name is used in messages. Returns
// whether a Classic Controller section header appeared.
bool parse_keys(const std::string& text, const char* name, bool remote_too);
// Reads (or creates with the defaults) the keys file and rebuilds bindings.
void load_keys(const std::string& path);

// Game side, any thread: copies under pad_mx. A channel outside 0..3 reads all zero.
PadState video_pad();
ClassicState video_classic(int channel);
// Channel 0..3 wants its motor on or off; other channels are ignored.
void video_set_rumble(int channel, bool on);

// Render thread: publishes one pass's controller state at once; while the
// menu is open, everything released but the channels' connected flags.
void video_publish_input(const PadState& pad, const ClassicState (&classic)[4]);
void video_publish_released();
// Gamepad motors follow the game's requests (false: never).
extern bool rumble_enabled;
// Read by the rumble update.
bool video_rumble_wanted(int channel);

// The eight gamepad actions of ov_acts: SDL gamepad button numbers, -1 for the default mapping.
struct SDL_Gamepad;
extern int32_t pad_bind[8];
// One gamepad's contribution to its channel; reads pad_bind, face_by_label and dead_zone.
ClassicState classic_from_pad(SDL_Gamepad* pad);
// Radial dead zone: zero inside dz, the rest rescaled to the full range.
void pad_dead_zone(float& x, float& y, float dz);

// Render loop: gamepads added or removed, and the update once per pass (with
// the menu open, the released state instead).
union SDL_Event;
void pad_device_event(const SDL_Event& event);
void pad_update(bool menu_open);
