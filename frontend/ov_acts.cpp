// The hosted game's gamepad actions, shared by the input mapping, the
// settings file and the menu's binding pages.
#include "frontend/ov.h"
#include "frontend/video_input.h"

const OvAct ov_acts[k_ov_act_count] = {
    {"jump", "Jump", CC_A, {"A", nullptr}},
    {"zoom", "Zoom", CC_B, {"B", nullptr}},
    {"punch", "Punch", CC_Y, {"Y", nullptr}},
    {"kick", "Kick", CC_X, {"X", nullptr}},
    {"z", "Surge Trigger", CC_ZL | CC_MINUS, {"ZL", "Minus"}},
    {"start", "Pause / skip cutscene", CC_PLUS, {"Plus", nullptr}},
    {"l", "Lumen slow", CC_L, {"L", nullptr}},
    {"r", "Blitz speed", CC_R, {"R", nullptr}},
};
