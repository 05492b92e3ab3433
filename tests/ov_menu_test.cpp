// The overlay menu driven by synthetic SDL events through the render loop's
// own event handler, on SDL's offscreen driver: stepping, toggles, the two
// capture flows writing the settings and keys files, the resets, closing and
// quitting, and the hotkeys kept off while the menu is open.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "frontend/glyphs.h"
#include "frontend/ov.h"
#include "frontend/video.h"
#include "frontend/video_ini.h"
#include "frontend/video_input.h"
#include "frontend/video_window.h"
#include "render/render_gl.h"
#include "tests/test_support.h"

namespace {

// Rows of the settings page.
enum Row {
    // The values double as indexes: a row's number is both its place in ov_items and the value of
    // ov_sel when it is selected. A row added to the page must be added here at the same place, or
    // the tests would drive its neighbour.
    R_RESUME, R_FULLSCREEN, R_VSYNC, R_FPS, R_ANISO, R_SCALE, R_PROMPTS, R_FACE, R_VIBRATION, R_PADS, R_KEYS, R_QUIT
};

// The menu keeps its state in globals (options, pad bindings, key bindings, the ov_ variables), so
// the fixture puts known values there before a test and clears up behind it. Files go to a
// directory named after the running test.
class Menu : public testing::Test {
protected:
    void SetUp() override {
        // SDL picks the video driver while it initialises, so the hint has to come before
        // SDL_Init.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, test_video_driver());
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        // Being static, the window is created by the first test in the process and shared by the
        // later ones. A test that changes its state has to change it back.
        static SDL_Window* window = SDL_CreateWindow("menu", 320, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        video_use_window(window);
        dir = test_dir(std::string("menu_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        VideoOptions o;
        o.ini_path = dir + "/plumbrook.ini";
        o.keys_path = dir + "/keys.txt";
        video_configure(o);
        load_keys(o.keys_path);  // writes the default keys
        // -1 stands for no button of its own; the binding page shows such an action as "default".
        for (int32_t& b : pad_bind) b = -1;
        rumble_enabled = true;
        ov_scale_text = "auto";
        ov_quit = ov_info = false;
        ov_open = false;
        // Events still queued from start-up or an earlier test are thrown away, otherwise the
        // first pump() would hand them to the menu.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    // The window pointer and the file paths are dropped so that later code does not act on this
    // test's. The key bindings are loaded once more from this test's keys file, which holds
    // whatever the test wrote last.
    void TearDown() override {
        ov_open = false;
        video_use_window(nullptr);
        video_configure(VideoOptions());
        for (int32_t& b : pad_bind) b = -1;
        rumble_enabled = true;
        load_keys(dir + "/keys.txt");
    }

    // Pushes events through SDL's queue into the loop's handler.
    void pump() {
        // In the loop video_event() stands on the left of the ||, so it runs for each event even
        // after quit_seen has become true; swapped round, later events would be skipped.
        SDL_Event e;
        while (SDL_PollEvent(&e)) quit_seen = video_event(e) || quit_seen;
    }
    // Sends a press and its release, then handles both before returning, so a test can check the
    // result on the next line. The menu's moves need only the keycode; a key to be bound needs its
    // scancode too, since bindings are stored by scancode.
    void key(SDL_Keycode k, SDL_Scancode code = SDL_SCANCODE_UNKNOWN, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = k;
        e.key.scancode = code;
        e.key.down = true;
        e.key.repeat = repeat;
        SDL_PushEvent(&e);
        e.type = SDL_EVENT_KEY_UP;
        e.key.down = false;
        e.key.repeat = false;
        SDL_PushEvent(&e);
        pump();
    }
    // The same press and release for a gamepad. No device is needed: the events are made by hand
    // and their joystick id stays 0.
    void button(SDL_GamepadButton b) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = uint8_t(b);
        e.gbutton.down = true;
        SDL_PushEvent(&e);
        e.type = SDL_EVENT_GAMEPAD_BUTTON_UP;
        e.gbutton.down = false;
        SDL_PushEvent(&e);
        pump();
    }
    // F1, then Down to the row.
    void open_at(int row) {
        // F1 toggles, so the menu must be closed when open_at() is called. Opening selects row 0,
        // hence row presses of Down land on the row: open_at(R_ANISO) is F1 and four Downs. A
        // failed ASSERT here leaves only this helper, not the calling test.
        key(SDLK_F1);
        ASSERT_TRUE(ov_open.load());
        for (int i = 0; i < row; ++i) key(SDLK_DOWN);
        ASSERT_EQ(ov_sel, row);
    }
    // The rows as the panel would show them now.
    const OvItem& item(int row) {
        // The list is built anew so that it shows the current settings. Use the reference before
        // the next call, which rebuilds the list under it.
        ov_build_items();
        return ov_items.at(size_t(row));
    }
    // Up to the first row, and once more: the selection wraps to the last.
    void to_last_row() {
        while (ov_sel != 0) key(SDLK_UP);
        key(SDLK_UP);
    }
    // The fallback tells a key that was never written from one stored empty, which is what taking
    // away a gamepad button leaves behind.
    std::string stored(const char* k) { return ini_get(k, "(none)"); }

    std::string dir;
    // Stays true once any event made video_event() report a quit. It is separate from ov_quit,
    // which the menu's last row sets.
    bool quit_seen = false;
};

// One press on one row: the setting before it, the key, the text shown before and after, and what
// the settings file must then hold.
struct StepCase {
    const char* name;
    int row;
    void (*start)();  // the setting before the step
    SDL_Keycode key;  // Left, Right, Return (or A, D)
    const char* before_shown;
    const char* shown;
    const char* ini_key;
    const char* stored;
};

// The shown text and the stored text differ: "30 fps" is stored as 30, an Off frame limit as
// "off", but an Off anisotropy as 1. Left from the first value wraps to the last, and Return steps
// on like Right. An unlisted value counts as the first: from 75 fps, Right gives 30, the one after
// Off. The lambdas capture nothing, which lets them convert to plain function pointers.
const StepCase k_steps[] = {
    {"fps_off_right", R_FPS, [] { video_options_edit().fps_cap = 0; }, SDLK_RIGHT, "Off", "30 fps", "fps_cap", "30"},
    {"fps_off_left", R_FPS, [] { video_options_edit().fps_cap = 0; }, SDLK_LEFT, "Off", "144 fps", "fps_cap", "144"},
    {"fps_unlisted_right", R_FPS, [] { video_options_edit().fps_cap = 75; }, SDLK_D, "75 fps", "30 fps", "fps_cap",
     "30"},
    {"fps_last_wraps", R_FPS, [] { video_options_edit().fps_cap = 144; }, SDLK_RIGHT, "144 fps", "Off", "fps_cap",
     "off"},
    {"fps_activate_steps_on", R_FPS, [] { video_options_edit().fps_cap = 30; }, SDLK_RETURN, "30 fps", "60 fps",
     "fps_cap", "60"},
    {"aniso_off_right", R_ANISO, [] { video_options_edit().aniso = 1; }, SDLK_RIGHT, "Off", "2x", "aniso", "2"},
    {"aniso_off_left", R_ANISO, [] { video_options_edit().aniso = 1; }, SDLK_A, "Off", "16x", "aniso", "16"},
    {"aniso_last_wraps", R_ANISO, [] { video_options_edit().aniso = 16; }, SDLK_RIGHT, "16x", "Off", "aniso", "1"},
    {"scale_auto_right", R_SCALE, [] { ov_scale_text = "auto"; }, SDLK_RIGHT, "Auto", "1x", "scale", "1"},
    {"scale_auto_left", R_SCALE, [] { ov_scale_text = "auto"; }, SDLK_LEFT, "Auto", "4x", "scale", "4"},
    {"scale_unlisted", R_SCALE, [] { ov_scale_text = "AUTO"; }, SDLK_RIGHT, "AUTOx", "1x", "scale", "1"},
    {"prompts_right", R_PROMPTS, [] { video_options_edit().button_icons = "auto"; }, SDLK_RIGHT, "Auto (last used)",
     "Xbox", "button_icons", "xbox"},
    {"prompts_left", R_PROMPTS, [] { video_options_edit().button_icons = "auto"; }, SDLK_LEFT, "Auto (last used)",
     "Original (GameCube)", "button_icons", "original"},
    {"prompts_playstation", R_PROMPTS, [] { video_options_edit().button_icons = "xbox"; }, SDLK_RETURN, "Xbox",
     "PlayStation", "button_icons", "playstation"},
    {"vsync_on", R_VSYNC, [] { video_options_edit().vsync = 0; }, SDLK_RETURN, "Off", "On", "vsync", "1"},
    {"vsync_off_by_left", R_VSYNC, [] { video_options_edit().vsync = 1; }, SDLK_LEFT, "On", "Off", "vsync", "0"},
    {"vibration_off", R_VIBRATION, [] { rumble_enabled = true; }, SDLK_RETURN, "On", "Off", "rumble", "0"},
    {"vibration_on", R_VIBRATION, [] { rumble_enabled = false; }, SDLK_RIGHT, "Off", "On", "rumble", "1"},
    {"face_by_position", R_FACE, [] { face_by_label = true; }, SDLK_RETURN, "By label (Cross = jump)", "By position",
     "face", "position"},
    {"face_by_label", R_FACE, [] { face_by_label = false; }, SDLK_LEFT, "By position", "By label (Cross = jump)",
     "face", "label"},
};

// Menu is already a fixture, so the parameter comes in through WithParamInterface rather than
// TestWithParam, which would bring a second testing::Test base.
class MenuStep : public Menu, public testing::WithParamInterface<StepCase> {};

// The setting is made before the menu opens. Checking the old text first proves that the start
// value took effect, so the new text can only come from the key press. The menu has to stay open
// after a step.
TEST_P(MenuStep, ChangesTheSettingAtOnceAndStoresIt) {
    const StepCase& c = GetParam();
    c.start();
    open_at(c.row);
    EXPECT_EQ(item(c.row).value, c.before_shown);
    key(c.key);
    EXPECT_EQ(item(c.row).value, c.shown);
    EXPECT_EQ(stored(c.ini_key), c.stored);
    EXPECT_TRUE(ov_open.load());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MenuStep, testing::ValuesIn(k_steps),
                         [](const testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

// Both rows change what the known prompts show, so the textures already
// decoded with the old pictures must be decoded again: the epoch moves even
// when the family stays (face buttons by label or position).
TEST_F(Menu, ThePromptRowsHaveTheKnownPromptsDecodedAgain) {
    for (int row : {R_FACE, R_PROMPTS}) {
        SCOPED_TRACE(row);
        open_at(row);
        // Two presses, so that the face row is tried in both directions, there and back.
        for (int press = 0; press < 2; ++press) {
            const int before = glyphs_epoch();
            key(SDLK_RETURN);
            EXPECT_NE(glyphs_epoch(), before) << "press " << press;
        }
        // Closes the menu again, as open_at() for the next row needs it closed.
        key(SDLK_F1);
    }
}

// ov_step() returns a position in the list, not a value. From 0 at position 0, a step of -1 wraps
// to 5; 75 is not listed and counts as position 0, so +1 gives 1. Direction 0 is the activate key
// and steps on: 60 at position 2 gives 3.
TEST(MenuStepping, PositionsWrapAndUnlistedValuesCountAsTheFirst) {
    const int caps[] = {0, 30, 60, 90, 120, 144};
    const struct {
        int value, dir, want;
    } cases[] = {{0, 1, 1}, {0, -1, 5}, {75, 1, 1}, {75, -1, 5}, {144, 1, 0}, {60, 0, 3}, {60, -1, 1}};
    for (const auto& c : cases) EXPECT_EQ(ov_step(caps, 6, c.value, c.dir), c.want) << c.value << " " << c.dir;
}

// Ties the labels to the Row numbers that the other tests navigate by.
TEST_F(Menu, TheSettingsPageHasEveryRowInOrder) {
    key(SDLK_F1);
    ov_build_items();
    std::vector<std::string> labels;
    for (const OvItem& i : ov_items) labels.push_back(i.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Resume", "Fullscreen", "VSync", "Frame limit",
                                                "Anisotropic filtering", "Resolution (next start)", "Button prompts",
                                                "Face buttons", "Vibration", "Gamepad buttons...", "Keyboard keys...",
                                                "Quit game"}));
}

TEST_F(Menu, AnisotropyReachesTheRenderersSamplersAndTheResolutionOnlyTheFile) {
    video_options_edit().aniso = 1;
    g_gl.aniso = 1;
    // Marked as known beforehand, so that finding them false afterwards shows that the step
    // cleared them. Samplers still taken as known would keep the old anisotropy.
    for (bool& k : g_gl.sampler_known) k = true;
    open_at(R_ANISO);
    key(SDLK_RIGHT);
    EXPECT_EQ(video_options().aniso, 2);
    EXPECT_EQ(g_gl.aniso, 2);
    for (bool k : g_gl.sampler_known) EXPECT_FALSE(k);
    const int scale = video_options().scale;
    // One Down leads from the anisotropy row to the resolution row. Its step goes from "auto" to
    // "1" in the file, while the running scale stays the same until the next start.
    key(SDLK_DOWN);
    key(SDLK_RIGHT);
    EXPECT_EQ(stored("scale"), "1");
    EXPECT_EQ(video_options().scale, scale);
    // TearDown does not touch the renderer's state, so the test puts this back itself.
    g_gl.aniso = 1;
}

// The starting state is read rather than assumed. Window changes may finish later than the call
// that asks for them, so SDL_SyncWindow waits before the flags are read. The second press brings
// the shared window back to where it was.
TEST_F(Menu, FullscreenTogglesTheWindowAndStoresTheNewState) {
    const bool was = SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN;
    open_at(R_FULLSCREEN);
    EXPECT_EQ(item(R_FULLSCREEN).value, was ? "On" : "Off");
    key(SDLK_RETURN);
    SDL_SyncWindow(video_window());
    const bool now = SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN;
    EXPECT_NE(now, was);
    EXPECT_EQ(stored("fullscreen"), now ? "1" : "0");
    key(SDLK_RETURN);
    SDL_SyncWindow(video_window());
    EXPECT_EQ(bool(SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN), was);
    EXPECT_EQ(stored("fullscreen"), was ? "1" : "0");
}

// With 12 rows, Up from row 0 gives 11 and Down from 11 gives 0. The gamepad part goes 11, 0, 1, 2
// and back to 1, mixing with the keys on the same selection.
TEST_F(Menu, SelectionWrapsAndKeysAndButtonsMoveIt) {
    key(SDLK_F1);
    key(SDLK_UP);
    EXPECT_EQ(ov_sel, R_QUIT);
    key(SDLK_S);
    EXPECT_EQ(ov_sel, R_RESUME);
    key(SDLK_W);
    EXPECT_EQ(ov_sel, R_QUIT);
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    EXPECT_EQ(ov_sel, R_RESUME);
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    button(SDL_GAMEPAD_BUTTON_DPAD_UP);
    EXPECT_EQ(ov_sel, R_FULLSCREEN);
    // Repeats move the selection but do not activate.
    key(SDLK_DOWN, SDL_SCANCODE_DOWN, true);
    EXPECT_EQ(ov_sel, R_VSYNC);
    // A held Return must not flip a setting over and over, so VSync keeps its 0 here and changes
    // only with the button below.
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(video_options().vsync, 0);
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(video_options().vsync, 1);
    button(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(video_options().fps_cap, 30);
    button(SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    EXPECT_EQ(video_options().fps_cap, 0);
}

struct CloseCase {
    const char* name;
    int page_row;         // -1: stay on the settings page, else the row that opens a binding page
    bool by_button;       // the gamepad's east button instead of Escape
    // Read only when by_button is set.
    SDL_GamepadButton b;
};

// Going back takes two steps: from a binding page to the settings page, then out of the menu. The
// Down in between moves the selection off 0, so the check for 0 shows that changing page resets
// it. Each case ends with the menu closed, ready for the next open_at().
TEST_F(Menu, EscapeAndTheEastButtonGoBackThenClose) {
    const CloseCase cases[] = {{"escape", R_PADS, false, SDL_GAMEPAD_BUTTON_EAST},
                               {"east", R_KEYS, true, SDL_GAMEPAD_BUTTON_EAST},
                               {"start", R_PADS, true, SDL_GAMEPAD_BUTTON_START}};
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        open_at(c.page_row);
        key(SDLK_RETURN);
        EXPECT_EQ(ov_page, c.page_row == R_PADS ? OV_PAD_PAGE : OV_KEYS_PAGE);
        EXPECT_EQ(ov_sel, 0);
        key(SDLK_DOWN);
        auto back = [&] { c.by_button ? button(c.b) : key(SDLK_ESCAPE); };
        back();
        EXPECT_EQ(ov_page, OV_SETTINGS);
        EXPECT_EQ(ov_sel, 0);
        EXPECT_TRUE(ov_open.load());
        back();
        EXPECT_FALSE(ov_open.load());
    }
}

// Space, keypad Enter and Return all activate. Row 0 of a binding page is "Back", and after it the
// selection is 0 again, so a single Up reaches "Quit game". Moving onto that row must not quit
// yet; only activating it sets ov_quit.
TEST_F(Menu, ResumeClosesQuitAsksTheLoopToEndAndBackReturns) {
    open_at(R_RESUME);
    key(SDLK_SPACE);
    EXPECT_FALSE(ov_open.load());
    open_at(R_PADS);
    key(SDLK_KP_ENTER);
    EXPECT_EQ(ov_page, OV_PAD_PAGE);
    key(SDLK_RETURN);  // "Back"
    EXPECT_EQ(ov_page, OV_SETTINGS);
    key(SDLK_UP);
    EXPECT_FALSE(ov_quit);
    key(SDLK_RETURN);
    EXPECT_TRUE(ov_quit);
}

TEST_F(Menu, F1TheGuideButtonF2AndTheEnvironmentOpenCloseAndCount) {
    // Any row but the first would do: the later check for 0 would prove nothing if the selection
    // had never moved.
    open_at(3);
    key(SDLK_F1);
    EXPECT_FALSE(ov_open.load());
    button(SDL_GAMEPAD_BUTTON_GUIDE);
    EXPECT_TRUE(ov_open.load());
    EXPECT_EQ(ov_sel, 0);  // opening starts over
    button(SDL_GAMEPAD_BUTTON_GUIDE);
    EXPECT_FALSE(ov_open.load());
    key(SDLK_F2);
    EXPECT_TRUE(ov_info);
    key(SDLK_F2);
    EXPECT_FALSE(ov_info);
    // The letters are looked at one by one: "i" shows the counter, "m" opens the menu, and others
    // do nothing.
    ov_apply_env("x");
    EXPECT_FALSE(ov_info || ov_open.load());
    ov_apply_env("i");
    EXPECT_TRUE(ov_info && !ov_open.load());
    // Cleared so that "mi" has to set it again by itself.
    ov_info = false;
    ov_apply_env("mi");
    EXPECT_TRUE(ov_info && ov_open.load());
    EXPECT_FALSE(quit_seen);
}

TEST_F(Menu, TheFixedHotkeysAreOffWhileTheMenuIsOpen) {
    const bool was = SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN;
    key(SDLK_F1);
    key(SDLK_F11);
    // Waits even though no change is expected; a toggle still under way would otherwise go
    // unnoticed.
    SDL_SyncWindow(video_window());
    EXPECT_EQ(bool(SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN), was);
    key(SDLK_F1);
    key(SDLK_F11);
    SDL_SyncWindow(video_window());
    EXPECT_NE(bool(SDL_GetWindowFlags(video_window()) & SDL_WINDOW_FULLSCREEN), was);
    // The window is shared between the tests, so its state is put back by hand.
    SDL_SetWindowFullscreen(video_window(), was);
    SDL_SyncWindow(video_window());
}

// Row 0 is "Back", so action n sits on row n + 1: "Jump" is row 1 and pad_bind[0], "Kick" is row 4
// and pad_bind[3]. ov_capture holds the number of the action waiting for a button, or -1.
TEST_F(Menu, AGamepadButtonBindsOneActionAndIsTakenFromTheOther) {
    open_at(R_PADS);
    key(SDLK_RETURN);
    key(SDLK_DOWN);  // "Jump"
    EXPECT_EQ(item(1).label, "Jump");
    EXPECT_EQ(item(1).value, "default");
    key(SDLK_RETURN);
    EXPECT_EQ(ov_capture, 0);
    EXPECT_EQ(item(1).value, "press a button...");
    key(SDLK_DOWN);  // other keys do nothing while capturing
    EXPECT_EQ(ov_sel, 1);
    // South normally activates a row; during a capture it is taken as the button to bind instead.
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(ov_capture, -1);
    EXPECT_EQ(pad_bind[0], SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(item(1).value, "a");
    EXPECT_EQ(stored("pad_jump"), "a");

    // "Kick" takes the same button: "Jump" goes back to the default mapping.
    for (int i = 0; i < 3; ++i) key(SDLK_DOWN);
    EXPECT_EQ(item(4).label, "Kick");
    key(SDLK_RIGHT);  // any direction starts capturing
    button(SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(pad_bind[3], SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(pad_bind[0], -1);
    EXPECT_EQ(item(1).value, "default");
    // The loser's entry is kept with an empty value, not removed from the file.
    EXPECT_EQ(stored("pad_jump"), "");
    EXPECT_EQ(stored("pad_kick"), "a");

    // Escape cancels without change.
    key(SDLK_RETURN);
    key(SDLK_ESCAPE);
    EXPECT_EQ(ov_capture, -1);
    EXPECT_EQ(pad_bind[3], SDL_GAMEPAD_BUTTON_SOUTH);
    // Escape ended only the capture; without one it would have left the page.
    EXPECT_EQ(ov_page, OV_PAD_PAGE);

    // Reset: every action loses its button and every key is stored empty.
    pad_bind[6] = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
    to_last_row();
    EXPECT_EQ(item(ov_sel).label, "Reset gamepad buttons");
    key(SDLK_RETURN);
    for (int i = 0; i < k_ov_act_count; ++i) {
        EXPECT_EQ(pad_bind[i], -1) << ov_acts[i].key;
        EXPECT_EQ(stored((std::string("pad_") + ov_acts[i].key).c_str()), "") << ov_acts[i].key;
    }
}

// Looks for a Classic binding with exactly these bits; an entry joining several bits on one key
// would not match.
bool bound(SDL_Scancode code, uint32_t bits) {
    for (const Binding& b : bindings)
        if (b.classic && b.scancode == code && b.bits == bits) return true;
    return false;
}

// "Surge Trigger" is action 4 on row 5 and covers two Classic entries, ZL and Minus, so one
// captured key has to rewrite both lines.
TEST_F(Menu, AKeyRewritesTheClassicEntriesOfTheActionAndReloads) {
    const std::string keys = dir + "/keys.txt";
    open_at(R_KEYS);
    key(SDLK_RETURN);
    for (int i = 0; i < 5; ++i) key(SDLK_DOWN);
    EXPECT_EQ(item(5).label, "Surge Trigger");
    EXPECT_EQ(item(5).value, "");
    key(SDLK_RETURN);
    EXPECT_EQ(item(5).value, "press a key...");
    button(SDL_GAMEPAD_BUTTON_SOUTH);  // buttons do nothing here
    EXPECT_EQ(ov_capture, 4);
    // Kept for two comparisons: a cancelled capture leaves the file as it was, and the rewritten
    // file differs from it only in the two entries and the line ends.
    const std::string before = read_file(keys);
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(ov_capture, -1);
    EXPECT_EQ(read_file(keys), before);

    key(SDLK_RETURN);
    key(SDLK_G, SDL_SCANCODE_G);
    EXPECT_EQ(ov_capture, -1);
    const std::string after = read_file(keys);
    EXPECT_NE(after.find("\r\nZL = G\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("\r\nMinus = G\r\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("ZL    = F"), std::string::npos) << after;
    // Every other line is as it was.
    std::string expect = before;
    // The old text must be present: with find() at npos, replace() throws.
    auto swap = [&](const std::string& from, const std::string& to) { expect.replace(expect.find(from), from.size(), to); };
    swap("ZL    = F\n", "ZL = G\n");
    swap("Minus = F\n", "Minus = G\n");
    // The rewrite ends its lines with CR LF while the default text uses a bare LF, so the expected
    // text is converted before comparing.
    std::string crlf;
    for (char ch : expect) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(after, crlf);
    EXPECT_TRUE(bound(SDL_SCANCODE_G, CC_ZL));
    EXPECT_TRUE(bound(SDL_SCANCODE_G, CC_MINUS));
    EXPECT_FALSE(bound(SDL_SCANCODE_F, CC_ZL));

    // Reset: the default keys again, written and loaded.
    to_last_row();
    EXPECT_EQ(item(ov_sel).label, "Reset keyboard keys");
    key(SDLK_RETURN);
    // The reset writes the default text byte for byte, bare LF line ends included, where a rewrite
    // would give CR LF.
    EXPECT_EQ(read_file(keys), k_default_keys);
    EXPECT_TRUE(bound(SDL_SCANCODE_F, CC_ZL));
    EXPECT_FALSE(bound(SDL_SCANCODE_G, CC_ZL));
}

// Only the settings path is emptied; the change still has to reach the running game, and the file
// the fixture had named must stay empty.
TEST_F(Menu, WithoutASettingsPathChangesActButNothingIsWritten) {
    VideoOptions o = video_options();
    o.ini_path.clear();
    video_configure(o);
    open_at(R_VIBRATION);
    key(SDLK_RETURN);
    EXPECT_FALSE(rumble_enabled);
    EXPECT_EQ(read_file(dir + "/plumbrook.ini"), "");
}

// A keys file before and after setting the entry named by classic to key.
struct RewriteCase {
    const char* name;
    const char* before;
    const char* classic;
    const char* key;
    const char* after;
};

// An entry matches in any case and is written back as "ZL = G". A commented or indented line does
// not match, so a new one is added after the section's last entry, or at the section's end if it
// has none. "[Classics]" is a different section, but "[Classic " without its bracket counts. LF
// becomes CR LF, and an existing CR LF is not doubled.
const RewriteCase k_rewrites[] = {
    {"replaced_any_case", "[Classic Controller]\nzl= F\nMinus = F\n", "ZL", "G",
     "[Classic Controller]\r\nZL = G\r\nMinus = F\r\n"},
    {"added_after_last_entry", "[Classic]\nA = Space\n# note\n\n[Other]\nB = C\n", "Plus", "Return",
     "[Classic]\r\nA = Space\r\nPlus = Return\r\n# note\r\n\r\n[Other]\r\nB = C\r\n"},
    {"remote_entry_untouched", "A = Return\n[Classic Controller]\r\nB = X\r\n", "A", "K",
     "A = Return\r\n[Classic Controller]\r\nB = X\r\nA = K\r\n"},
    {"commented_and_indented_kept", "[Classic Controller]\n#ZL = F\n  ZL = F\nR = E\n", "ZL", "H",
     "[Classic Controller]\r\n#ZL = F\r\n  ZL = F\r\nR = E\r\nZL = H\r\n"},
    {"sections_named_as_the_reader_names_them", "[Classics]\nZL = F\n  [classic controller]\nR = E\n", "ZL", "G",
     "[Classics]\r\nZL = F\r\n  [classic controller]\r\nR = E\r\nZL = G\r\n"},
    {"section_without_entries_ends_before_the_next", "[Classic \n# none\n[Other]\nB = C\n", "R", "E",
     "[Classic \r\n# none\r\nR = E\r\n[Other]\r\nB = C\r\n"},
    {"section_without_entries", "[Classic Controller]\n# none yet\n", "R", "E",
     "[Classic Controller]\r\n# none yet\r\nR = E\r\n"},
};

TEST(OvRewriteKeys, ChangesOrAddsOneClassicEntry) {
    for (const RewriteCase& c : k_rewrites) {
        SCOPED_TRACE(c.name);
        const std::string path = test_dir(std::string("rewrite_") + c.name) + "/keys.txt";
        write_file(path, c.before);
        ASSERT_TRUE(ov_rewrite_keys(path, c.classic, c.key));
        EXPECT_EQ(read_file(path), c.after);
    }
}

// The existing entry stays on top, followed by an empty line and the whole default section with ZL
// already changed to G.
TEST(OvRewriteKeys, AFileWithoutTheClassicSectionGetsTheDefaultOneWithTheEntry) {
    const std::string path = test_dir("rewrite_no_section") + "/keys.txt";
    write_file(path, "A = Return\n");
    ASSERT_TRUE(ov_rewrite_keys(path, "ZL", "G"));
    // This test has no fixture, so bindings left by an earlier test could satisfy the checks
    // below; they must come from this text alone.
    bindings.clear();
    const std::string text = read_file(path);
    EXPECT_EQ(text.rfind("A = Return\r\n\r\n[Classic Controller]\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nZL = G\r\n"), std::string::npos);
    EXPECT_TRUE(parse_keys(text, "keys", true));
    EXPECT_TRUE(bound(SDL_SCANCODE_G, CC_ZL));
    EXPECT_TRUE(bound(SDL_SCANCODE_SPACE, CC_A));  // the default Classic keys stay
    bindings.clear();
}

}  // namespace
