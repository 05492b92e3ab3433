// The later parts of the front end, as the calls the render loop already
// makes: none of them has anything to do yet.
#include "frontend/video_pending.h"

void video_read_settings() {}
void ov_apply_env(const char*) {}
void ov_toggle_menu() {}
void ov_toggle_counter() {}
bool ov_menu_open() { return false; }
