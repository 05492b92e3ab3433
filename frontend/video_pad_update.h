// The per-pass input update behind pad_update: what one pass reads from the
// keyboard and the mouse, the TOVRIK_PAD test script, and the pieces of the
// pass that stand on their own.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/video_input.h"

// The keyboard and mouse as one pass sees them.
struct PadInput {
    const bool* keys = nullptr;  // indexed by SDL scancode
    int key_count = 0;
    bool alt = false;            // either Alt key held
    uint32_t mouse_buttons = 0;  // SDL's mask bits
    float mouse_x = 0, mouse_y = 0;  // window coordinates
    int window_w = 0, window_h = 0;  // the window under the mouse; 0 without one
    bool mouse_focus = false;
    int64_t now_ns = 0;
};

// One entry of the TOVRIK_PAD script.
struct PadScriptEntry {
    double time;      // seconds from the first input update
    uint32_t bits;    // Wii Remote bits pressed from time to time + 0.15 s
    bool shake;
    bool pointer;     // a pointer position from time onward instead of a press
    float x, y;
};

// Parses the script's text; stops at the first entry without a number and ":".
std::vector<PadScriptEntry> pad_parse_script(const char* text);
// What the script holds at t seconds: pressed bits and shake; a pointer
// position when one was set at or before t.
void pad_script_at(const std::vector<PadScriptEntry>& script, double t, uint32_t& bits, bool& shake,
                   bool& pointer, float& x, float& y);
// The script's Wii Remote bits as Classic Controller bits.
uint32_t pad_script_classic(uint32_t remote_bits);

// The picture inside a window of w x h (16:9 or 4:3, centred), and the
// pointer over it: -1..+1 per axis; valid when both lie within.
bool pad_pointer(float mouse_x, float mouse_y, int w, int h, bool widescreen, float& x, float& y);

// While the game shows its skip prompt, Start (Plus) becomes ZL + Minus on every channel.
void pad_skip_prompt(ClassicState (&channels)[4]);

// Steps 1 to 14 of a pass with the menu closed, from this input.
void pad_pass(const PadInput& in);
// The effective input mode: the command line's, else the keys file's.
int pad_input_mode();
// The gamepad on channel c (0..3), null when free.
SDL_Gamepad* pad_on_channel(int c);
