// The overlay menu: three pages of rows built from the live settings, and the
// keys and gamepad buttons that move through them, change them and bind the
// game's actions. Every change acts at once and is stored.
#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "frontend/glyphs.h"
#include "frontend/ov.h"
#include "frontend/video.h"
#include "frontend/video_ini.h"
#include "frontend/video_input.h"
#include "frontend/video_window.h"
#include "render/render_gl.h"
#include "runtime/core.h"

namespace {

// Builds the menu's rows as labels with functions and lets key and gamepad events run them.
// ov_event rebuilds ov_items for the current page, then either feeds a pending capture or moves
// the selection and calls the selected row's function, which changes the live setting and stores
// it with ini_set. Pages, selection and capture are shared globals, so a row switches page merely
// by setting them, and the next build shows the result. A row's function must not rebuild ov_items
// itself, since that would destroy the function while it runs.
const int kCaps[] = {0, 30, 60, 90, 120, 144};
const int kAniso[] = {1, 2, 4, 8, 16};
const std::string kScales[] = {"auto", "1", "2", "3", "4"};
// Same order as kModeNames, which is indexed by the position found here.
const std::string kStyles[] = {"auto", "xbox", "playstation", "switch", "original"};
const char* const kModeNames[] = {"Auto (last used)", "Xbox", "PlayStation", "Switch", "Original (GameCube)"};

template <class T, int N>
int step(const T (&table)[N], const T& value, int dir) {
    // A stored value missing from the table counts as position 0: with a frame limit of 75, right
    // gives 30 and left wraps to 144.
    return ov_step(table, N, value, dir);
}

const char* on_off(bool on) { return on ? "On" : "Off"; }
const char* one_zero(bool on) { return on ? "1" : "0"; }

std::string keys_path() {
    const std::string& p = video_options().keys_path;
    return p.empty() ? "keys.txt" : p;
}

// Opening and closing both start over at the first settings row and drop a pending capture.
// Clearing ov_dirty makes a reopened panel show settings that changed while it was closed.
void reset_menu(bool open) {
    ov_open = open;
    ov_page = OV_SETTINGS;
    ov_sel = 0;
    ov_capture = -1;
    ov_dirty = false;
}

// Leaves ov_capture alone: during a capture ov_event returns before any row or back() can get
// here.
void open_page(int page) {
    ov_page = page;
    ov_sel = 0;
}

// Escape, east and Start: a binding page goes back, the settings page closes.
void back() {
    if (ov_page == OV_SETTINGS) reset_menu(false);
    else open_page(OV_SETTINGS);
}

// Asks the window instead of the stored setting, so the row shows the state the window is really
// in.
bool fullscreen() { return SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN; }

// The prompts already drawn are decoded again with the new pictures.
void glyphs_again() {
    glyphs_init(video_options().button_icons, face_by_label);
    glyphs_refresh();
}

void settings_items() {
    // The row functions keep a reference to this object, so it has to outlive the rows in
    // ov_items.
    VideoOptions& o = video_options_edit();
    ov_items.push_back({"Resume", "", [](int) { reset_menu(false); }});
    ov_items.push_back({"Fullscreen", on_off(fullscreen()), [](int) {
                            const bool on = !fullscreen();
                            SDL_SetWindowFullscreen(video_window(), on);
                            ini_set("fullscreen", one_zero(on));
                        }});
    ov_items.push_back({"VSync", on_off(o.vsync != 0), [&o](int) {
                            // Any nonzero value shows as On and goes to 0; switching on again
                            // gives 1.
                            o.vsync = o.vsync ? 0 : 1;
                            SDL_GL_SetSwapInterval(o.vsync);
                            ini_set("vsync", one_zero(o.vsync));
                        }});
    ov_items.push_back({"Frame limit", o.fps_cap ? std::to_string(o.fps_cap) + " fps" : "Off", [&o](int dir) {
                            o.fps_cap = kCaps[step(kCaps, int(o.fps_cap), dir)];
                            ini_set("fps_cap", o.fps_cap ? std::to_string(o.fps_cap) : "off");
                        }});
    ov_items.push_back({"Anisotropic filtering", o.aniso < 2 ? "Off" : std::to_string(o.aniso) + "x",
                        [&o](int dir) {
                            o.aniso = kAniso[step(kAniso, int(o.aniso), dir)];
                            // The samplers take the level at their next draw.
                            g_gl.aniso = o.aniso;
                            // Marks the cached sampler state as unknown; without this the old
                            // level could stay in use.
                            for (bool& known : g_gl.sampler_known) known = false;
                            ini_set("aniso", std::to_string(o.aniso));
                        }});
    ov_items.push_back({"Resolution (next start)", ov_scale_text == "auto" ? "Auto" : ov_scale_text + "x",
                        [](int dir) {
                            // Changes only the text and the stored setting, not the resolution in
                            // use.
                            ov_scale_text = kScales[step(kScales, ov_scale_text, dir)];
                            ini_set("scale", ov_scale_text);
                        }});
    ov_items.push_back({"Button prompts", kModeNames[ov_find(kStyles, 5, o.button_icons)],
                        [&o](int dir) {
                            o.button_icons = kStyles[step(kStyles, o.button_icons, dir)];
                            glyphs_again();
                            ini_set("button_icons", o.button_icons);
                        }});
    ov_items.push_back({"Face buttons", face_by_label ? "By label (Cross = jump)" : "By position", [](int) {
                            face_by_label = !face_by_label;
                            glyphs_again();
                            ini_set("face", face_by_label ? "label" : "position");
                        }});
    ov_items.push_back({"Vibration", on_off(rumble_enabled), [](int) {
                            rumble_enabled = !rumble_enabled;
                            ini_set("rumble", one_zero(rumble_enabled));
                        }});
    ov_items.push_back({"Gamepad buttons...", "", [](int) { open_page(OV_PAD_PAGE); }});
    ov_items.push_back({"Keyboard keys...", "", [](int) { open_page(OV_KEYS_PAGE); }});
    // Only raises the flag; the menu stays open until the flag is acted on.
    ov_items.push_back({"Quit game", "", [](int) { ov_quit = true; }});
}

std::string pad_key(int action) { return std::string("pad_") + ov_acts[action].key; }

void binding_items() {
    const bool pad = ov_page == OV_PAD_PAGE;
    // Back is row 0, so action i sits in row i + 1 and the reset row comes last.
    ov_items.push_back({"Back", "", [](int) { open_page(OV_SETTINGS); }});
    for (int i = 0; i < k_ov_act_count; ++i) {
        std::string value;
        if (ov_capture == i) value = pad ? "press a button..." : "press a key...";
        else if (pad) {
            const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(pad_bind[i]));
            // -1 means no binding of its own; a button SDL has no name for is shown as "default"
            // too.
            value = pad_bind[i] >= 0 && name ? name : "default";
        }
        // i is captured by value because the function runs long after the loop has ended. Left,
        // right and activate all start the capture, and the next event goes to capturing.
        ov_items.push_back({ov_acts[i].label, value, [i](int) { ov_capture = i; }});
    }
    if (pad)
        ov_items.push_back({"Reset gamepad buttons", "", [](int) {
                                for (int i = 0; i < k_ov_act_count; ++i) {
                                    pad_bind[i] = -1;
                                    ini_set(pad_key(i), "");
                                }
                            }});
    else
        ov_items.push_back({"Reset keyboard keys", "", [](int) {
                                // load_keys writes the default text when the file is missing.
                                std::remove(rt_host_path(keys_path()).c_str());
                                load_keys(keys_path());
                            }});
}

void move(int by) {
    const int n = int(ov_items.size());
    // n is added because % keeps the sign in C++: up from row 0 of 12 gives (0 - 1 + 12) % 12 =
    // 11. The test on n avoids dividing by zero.
    if (n) ov_sel = (ov_sel + by + n) % n;
}

void change(int dir) {
    if (ov_sel >= 0 && ov_sel < int(ov_items.size())) ov_items[size_t(ov_sel)].change(dir);
}

void capture_pad_button(int b) {
    // Takes the button away from any other action bound to it, in memory and in the settings, so
    // two actions never hold the same explicit binding.
    for (int j = 0; j < k_ov_act_count; ++j)
        if (j != ov_capture && pad_bind[j] == b) {
            pad_bind[j] = -1;
            ini_set(pad_key(j), "");
        }
    pad_bind[ov_capture] = b;
    const char* name = SDL_GetGamepadStringForButton(SDL_GamepadButton(b));
    // Stored by SDL's button name, not its number. ov_capture is still the index here, so it is
    // cleared last.
    ini_set(pad_key(ov_capture), name ? name : "");
    ov_capture = -1;
}

void capture_key(SDL_Scancode code) {
    const char* name = SDL_GetScancodeName(code);
    // SDL returns an empty name for a key it cannot name; the capture then ends with the bindings
    // unchanged.
    if (name && *name) {
        const std::string path = keys_path();
        // An action may have two entries: Surge Trigger writes both ZL and Minus. The file is
        // loaded once, after the last of them.
        for (const char* classic : ov_acts[ov_capture].classic)
            if (classic) ov_rewrite_keys(path, classic, name);
        load_keys(path);
    }
    ov_capture = -1;
}

void capturing(const SDL_Event& e) {
    if (e.type == SDL_EVENT_KEY_DOWN) {
        // Escape cancels on both binding pages and so can't be bound. Input of the other device is
        // ignored and the capture goes on waiting.
        if (e.key.key == SDLK_ESCAPE) ov_capture = -1;
        else if (ov_page == OV_KEYS_PAGE && !e.key.repeat) capture_key(e.key.scancode);
    } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && ov_page == OV_PAD_PAGE) {
        capture_pad_button(e.gbutton.button);
    }
}

}  // namespace

void ov_toggle_menu() { reset_menu(!ov_open); }

void ov_toggle_counter() { ov_info = !ov_info; }

void ov_apply_env(const char* letters) {
    // The letters may come in any order and others are ignored; they only switch things on. The
    // pointer must not be null.
    const std::string s = letters;
    if (s.find('i') != std::string::npos) ov_info = true;
    if (s.find('m') != std::string::npos) reset_menu(true);
}

void ov_build_items() {
    ov_items.clear();
    if (ov_page == OV_SETTINGS) settings_items();
    else binding_items();
    const int n = int(ov_items.size());
    // Keeps the selection on an existing row when the new page has fewer rows than the old one.
    ov_sel = ov_sel < 0 ? 0 : ov_sel >= n ? n - 1 : ov_sel;
}

void ov_event(const SDL_Event& e) {
    // Cleared for any event, even one that changes nothing, so the next present rebuilds the
    // panel.
    ov_dirty = false;
    ov_build_items();
    if (ov_capture >= 0) {
        capturing(e);
        return;
    }
    if (e.type == SDL_EVENT_KEY_DOWN) {
        switch (e.key.key) {
        case SDLK_A: case SDLK_LEFT: change(-1); break;
        case SDLK_D: case SDLK_RIGHT: change(1); break;
        case SDLK_S: case SDLK_DOWN: move(1); break;
        case SDLK_W: case SDLK_UP: move(-1); break;
        case SDLK_RETURN: case SDLK_SPACE: case SDLK_KP_ENTER:
            // Held Enter on "Keyboard keys..." would otherwise open that page with Back selected
            // and leave it again at the next repeat. Moving and stepping do accept repeats.
            if (!e.key.repeat) change(0);
            break;
        case SDLK_ESCAPE:
            // Keeps an Escape still held after cancelling a capture from leaving the page as well.
            if (!e.key.repeat) back();
            break;
        default: break;
        }
    } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        switch (e.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: change(0); break;
        case SDL_GAMEPAD_BUTTON_EAST: case SDL_GAMEPAD_BUTTON_START: back(); break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: change(-1); break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: change(1); break;
        default: break;
        }
    }
}
