// The renderer and front-end options, filled once at start-up from the command
// line and the settings file, then copied into the front end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoOptions {
    bool enabled = true;            // false: no window, no render loop
    int32_t scale = 0;              // internal resolution multiple; 0 or below: automatic
    int32_t frames_ahead = 2;       // finished frames the game may queue ahead; at least 1
    const char* dump_dir = nullptr; // per-frame PNG dumps; null: off
    int32_t dump_every = 60;        // dump one presented frame in this many; at least 1
    double quit_after = 0;          // seconds; above 0: end the process this long after start
    bool widescreen = false;        // 16:9 picture (Wii titles, from the console setting)
    bool fullscreen = false;
    int32_t window_width = 0, window_height = 0;  // 0: default size
    std::string keys_path;          // empty: "keys.txt" in the working folder
    std::string shader_cache_dir;
    std::string shader_list_path;
    std::vector<std::string> extra_shader_lists;
    int32_t face = -1;              // -1 not given, 0 by position, 1 by label
    std::string button_icons = "auto";
    std::string ini_path;           // empty: settings are not written
    int32_t vsync = 0;              // non-zero: swap interval 1
    int32_t fps_cap = 0;            // 0: off
    int32_t aniso = 1;              // 1 to 16
    int32_t input = -1;             // -1 not given, 0 auto, 1 pad, 2 keyboard
};
