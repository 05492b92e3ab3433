// The overlay's state, shared by the event pump, the menu and presentation.
#include "frontend/ov.h"

std::atomic<bool> ov_open{false};
int ov_page = OV_SETTINGS, ov_sel = 0, ov_capture = -1;
bool ov_dirty = false;
bool ov_quit = false;
bool ov_info = false;
std::string ov_scale_text = "auto";
std::atomic<double> ov_fps{0};
std::vector<OvItem> ov_items;
