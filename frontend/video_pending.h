// Calls the render loop makes into parts of the front end that come later:
// the settings file, the overlay menu, input mapping and
// background program linking. Each does nothing yet.
#pragma once

#include <string>

union SDL_Event;

void video_read_settings();
// Overlay: TOVRIK_OVERLAY's letters, F1 / guide, F2, and whether the menu takes input.
void ov_apply_env(const char* letters);
void ov_toggle_menu();
void ov_toggle_counter();
bool ov_menu_open();
// Input mapping: gamepads added or removed, and the per-pass update.
void pad_device_event(const SDL_Event& event);
void pad_update(bool menu_open);
// One step of linking programs in the background.
void render_link_step();
