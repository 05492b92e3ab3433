// The Wii Remote library replacement: the game's WPAD and KPAD functions
// answered from the front end's controller state.
#pragma once

#include "frontend/video_input.h"

// Start-up, Wii titles only, after the code is loaded and before the game
// runs: hooks the 52 library functions and starts the library state afresh.
void wpad_install();

// Game layers, before the game reads its controllers.
// The size of one KPAD status record in the game's SDK version (0xF0 at first).
void wpad_set_kpad_status_size(unsigned size);
// Every channel with a connected gamepad is a Remote with a Classic Controller.
void wpad_set_classic(bool on);
// Channel 1 is a Remote with a Nunchuk.
void wpad_set_nunchuk(bool on);
// Rewrites a Classic Controller state before the game sees it; null for none.
void wpad_set_classic_filter(void (*filter)(int channel, ClassicState& state));

// The filter, when one is set (the serial interface's pads go through it too).
void wpad_filter_classic(int channel, ClassicState& state);
