// Calls the render loop makes into parts of the front end that come later:
// the settings file and the overlay menu. Each does nothing yet.
#pragma once

#include <string>

void video_read_settings();
// Overlay: TOVRIK_OVERLAY's letters, F1 / guide, F2, and whether the menu takes input.
void ov_apply_env(const char* letters);
void ov_toggle_menu();
void ov_toggle_counter();
bool ov_menu_open();
