// The overlay: the player's settings menu and the frame-rate counter, drawn
// over the game picture. Everything here runs on the render thread, but for
// ov_open and ov_fps, which the loop and presentation read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The hosted game's eight gamepad actions: the settings key ("pad_" + key),
// the menu label, the Classic Controller bits, and the Classic Controller
// names the keyboard page rewrites in the keys file (the second may be null).
struct OvAct {
    const char* key;
    const char* label;
    uint32_t bits;
    const char* classic[2];
};
constexpr int k_ov_act_count = 8;
extern const OvAct ov_acts[k_ov_act_count];

// One menu row: its function takes -1 (left), +1 (right) or 0 (activate).
struct OvItem {
    std::string label, value;
    std::function<void(int)> change;
};

// One line to render: text ("label\tvalue" for a row with a value) and style.
enum OvStyle { OV_ROW = 0, OV_TITLE = 1, OV_SELECTED = 2, OV_HINT = 3, OV_COUNTER = 4 };
struct OvLine {
    std::string text;
    int style;
};

enum OvPage { OV_SETTINGS = 0, OV_PAD_PAGE = 1, OV_KEYS_PAGE = 2 };

extern std::atomic<bool> ov_open;
extern int ov_page, ov_sel, ov_capture;  // ov_capture: the action being bound, -1 none
extern bool ov_dirty;                    // the drawn panel is current
extern bool ov_quit;                     // "Quit game" was chosen
extern bool ov_info;                     // the counter is shown
extern std::string ov_scale_text;        // the stored "scale", the next start's resolution
extern std::atomic<double> ov_fps;       // the loop's last measured presents per second
extern std::vector<OvItem> ov_items;

// F1 and the guide button; F2; TOVRIK_OVERLAY's letters ("i" counter, "m" menu).
void ov_toggle_menu();
void ov_toggle_counter();
void ov_apply_env(const char* letters);
// The rows of the current page from the live settings, into ov_items.
void ov_build_items();
// One key or gamepad event while the menu is open.
union SDL_Event;
void ov_event(const SDL_Event& event);

// The position of `value` in a table of n entries (0 when it is not there),
// and the position after stepping dir (-1, +1; 0 counts as +1) from `value` in a
// table of n entries, wrapping; a value not in the table is position 0.
template <class T>
int ov_find(const T* table, int n, const T& value) {
    for (int i = 0; i < n; ++i)
        if (table[i] == value) return i;
    return 0;
}
template <class T>
int ov_step(const T* table, int n, const T& value, int dir) {
    return ((ov_find(table, n, value) + (dir == 0 ? 1 : dir)) % n + n) % n;
}

// The keyboard page's rewrite of the keys file: every Classic Controller
// entry named `classic` (letter case aside) becomes "classic = key", or one is
// added after the section's last entry. False when the file cannot be written.
bool ov_rewrite_keys(const std::string& path, const char* classic, const std::string& key);

// Presentation, after the picture and before the dump and the swap: the panel
// and the counter in a w x h window, redrawn only when they changed.
void ov_present(int w, int h);
// A texture of w x h RGBA8 pixels, made again only when its size changes.
void ov_upload(unsigned& tex, int& tex_w, int& tex_h, const std::vector<uint8_t>& px, int w, int h);
// The texture blended over the window's framebuffer at (x, y), w x h, in a ww x wh window.
void ov_quad(unsigned tex, int x, int y, int w, int h, int ww, int wh);
// The font size and line height for a window h pixels high.
int ov_font_size(int h);
// Renders lines into width x height RGBA pixels (returned height; 0 when
// nothing can be drawn): the counter for one OV_COUNTER line, else the panel.
int ov_render(const std::vector<OvLine>& lines, int width, int line_height, int font, std::vector<uint8_t>& px);
