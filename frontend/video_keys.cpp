// The keys file: which keys and mouse buttons press which console buttons.
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "frontend/video.h"
#include "frontend/video_input.h"
#include "runtime/core.h"

// Rebuilt as a whole by load_keys: it clears the list, then read_entry appends one element per key
// or mouse button, so a line naming three inputs gives three bindings. File order is kept, and
// pad_pass walks the list in that order.
std::vector<Binding> bindings;
bool face_by_label = false;
float dead_zone = 0.15f;
// The number is the index of the matched word in read_setting's modes array, so the two must stay
// in the same order. pad_input_mode uses it only when the command line gave no mode.
int32_t keys_input = 0;

// Serves twice: parse_keys reads it like any keys file, and load_keys writes it to disk unchanged.
// Each name left of an equals sign must therefore exist in the tables below or in read_setting,
// and each line carries its own newline.
const char* const k_default_keys =
    "# kestrun's keys: each Wii Remote button, then the keys and mouse buttons that press it.\n"
    "# Keys by SDL's names: A..Z, 0..9, Return,\n"
    "# Space, Tab, Backspace, Left Shift, Up, Down, Left, Right, Keypad Enter, F1..F10...\n"
    "# Mouse buttons: Mouse Left, Mouse Right, Mouse Middle, Mouse X1, Mouse X2; Drag Left, Drag Right,\n"
    "# Drag Middle: the button held and the mouse moving fast (a swing: Shake = Drag Left).\n"
    "# Fixed: F1 (the port's menu), F2 (fps), F11 and Alt+Enter (fullscreen), F12 (trace a frame's GX commands). Delete the file for the defaults.\n"
    "A     = Return, Keypad Enter, Mouse Left\n"
    "B     = Backspace, Mouse Right\n"
    "Up    = W, Up\n"
    "Down  = S, Down\n"
    "Left  = A, Left\n"
    "Right = D, Right\n"
    "Plus  = Tab\n"
    "Minus = Q\n"
    "1     = 1\n"
    "2     = 2\n"
    "Shake = Space, Mouse Middle\n"
    "\n"
    "[Classic Controller]\n"
    "# For a game that plays with the Classic Controller: its buttons and sticks on keys and mouse buttons.\n"
    "# A gamepad is a Classic Controller too, on the channels in the order the pads are plugged in. Channel 1\n"
    "# takes the keys, the mouse and the first pad at once (Input = Pad or Keyboard: only one of them;\n"
    "# kestrun --input says the same).\n"
    "# The pad: its analog triggers are Z (Surge Trigger), its shoulders L and R, Start +, its guide button Home.\n"
    "# Face Buttons = Position: the right one is A, the bottom one B, the top one X, the left one Y (the\n"
    "# Classic's own layout); Label: the button labelled A (Cross) is A, B (Circle) B, X (Square) X, Y (Triangle) Y.\n"
    "# Dead Zone: how far the pad's sticks move before they count, of their travel.\n"
    "Input        = Auto\n"
    "Face Buttons = Label\n"
    "Dead Zone    = 0.15\n"
    "# Flickman: Space jumps, J / left click punch, K / right click kick, F is Z (Surge Trigger), Q / E the Lumen slow and\n"
    "# Blitz speed, Esc or Enter is Start: it pauses, and skips a cutscene.\n"
    "A     = Space\n"
    "B     = Backspace, C\n"
    "X     = K, Mouse Right\n"
    "Y     = J, Mouse Left\n"
    "L     = Q\n"
    "R     = E\n"
    "ZL    = F\n"
    "ZR    =\n"
    "Plus  = Escape, Return, Keypad Enter\n"
    "Minus = F\n"
    "Home  = H\n"
    "Up    = Up\n"
    "Down  = Down\n"
    "Left  = Left\n"
    "Right = Right\n"
    "Left Stick Up    = W\n"
    "Left Stick Down  = S\n"
    "Left Stick Left  = A\n"
    "Left Stick Right = D\n"
    "Right Stick Up    =\n"
    "Right Stick Down  =\n"
    "Right Stick Left  =\n"
    "Right Stick Right =\n";

namespace {

struct NamedBits {
    const char* name;
    uint32_t bits;
};

// Shake is the one entry without bits: it is a flag, not a button, and read_entry recognises it by
// the zero. Another entry with zero bits would be taken for Shake as well.
constexpr NamedBits k_remote_names[] = {
    {"A", WR_A}, {"B", WR_B}, {"Up", WR_UP}, {"Down", WR_DOWN}, {"Left", WR_LEFT}, {"Right", WR_RIGHT},
    {"Plus", WR_PLUS}, {"Minus", WR_MINUS}, {"1", WR_1}, {"2", WR_2}, {"Shake", 0}, {"Raise", WR_RAISE},
    {"Raise Alt", WR_RAISE_ALT}, {"C", WR_C}, {"Z", WR_Z}, {"Stick Up", WR_STICK_UP},
    {"Stick Down", WR_STICK_DOWN}, {"Stick Left", WR_STICK_LEFT}, {"Stick Right", WR_STICK_RIGHT},
    {"Walk", WR_WALK},
};

constexpr NamedBits k_classic_names[] = {
    {"A", CC_A}, {"B", CC_B}, {"X", CC_X}, {"Y", CC_Y}, {"L", CC_L}, {"R", CC_R}, {"ZL", CC_ZL}, {"ZR", CC_ZR},
    {"Plus", CC_PLUS}, {"Minus", CC_MINUS}, {"Home", CC_HOME}, {"Up", CC_UP}, {"Down", CC_DOWN},
    {"Left", CC_LEFT}, {"Right", CC_RIGHT}, {"Left Stick Up", CC_LSTICK_UP},
    {"Left Stick Down", CC_LSTICK_DOWN}, {"Left Stick Left", CC_LSTICK_LEFT},
    {"Left Stick Right", CC_LSTICK_RIGHT}, {"Right Stick Up", CC_RSTICK_UP},
    {"Right Stick Down", CC_RSTICK_DOWN}, {"Right Stick Left", CC_RSTICK_LEFT},
    {"Right Stick Right", CC_RSTICK_RIGHT},
};

// The drag detector watches the first three buttons only.
constexpr NamedBits k_mouse_names[] = {
    {"Left", SDL_BUTTON_LMASK}, {"Right", SDL_BUTTON_RMASK}, {"Middle", SDL_BUTTON_MMASK},
    {"X1", SDL_BUTTON_X1MASK}, {"X2", SDL_BUTTON_X2MASK},
};
constexpr size_t k_drag_buttons = 3;

// Ignores case, so section, button, setting and mouse names may be typed in any case.
bool same(const std::string& a, const char* b) { return SDL_strcasecmp(a.c_str(), b) == 0; }

// The first count entries of the table.
template <size_t N>
const NamedBits* find(const NamedBits (&table)[N], const std::string& name, size_t count = N) {
    for (size_t i = 0; i < count; ++i)
        if (same(name, table[i].name)) return &table[i];
    return nullptr;
}

// "Mouse X" or "Drag X": the button's mask, 0 when the item names no mouse button.
uint32_t mouse_mask(const std::string& item, bool& drag) {
    for (const char* prefix : {"Mouse ", "Drag "}) {
        size_t n = strlen(prefix);
        // The prefix alone is not enough: something must follow it. "Mouse Right" has 11
        // characters and the prefix 6, which leaves "Right" to look up.
        if (item.size() <= n || SDL_strncasecmp(item.c_str(), prefix, n) != 0) continue;
        drag = prefix[0] == 'D';
        // "Drag X1" finds nothing because only the first three entries are searched. The 0
        // returned makes read_entry try the whole item as a key name and log it.
        size_t buttons = drag ? k_drag_buttons : std::size(k_mouse_names);
        const NamedBits* button = find(k_mouse_names, item.substr(n), buttons);
        return button ? button->bits : 0;
    }
    return 0;
}

// The leading decimal number of the text, clamped to the dead zone's range.
float parse_dead_zone(const std::string& value) {
    // The result stays within 0 to 0.9: -0.1 gives 0 and 0.95 gives 0.9. The upper limit leaves
    // some stick travel beyond the dead zone for rescaling.
    double v = rt_read_decimal(value);
    if (v < 0) return 0;
    return v > 0.9 ? 0.9f : float(v);
}

// Both texts are used as the format of rt_log, with the file name and the line number as
// arguments, so %s and %d must stay in this order.
const char* const k_not_remote =
    "video: %s:%d: not a Remote button (A B Up Down Left Right Plus Minus 1 2 Shake Raise; the Nunchuk's C Z "
    "Stick Up/Down/Left/Right Walk)";
const char* const k_not_classic =
    "video: %s:%d: not a Classic Controller button (A B X Y L R ZL ZR Plus Minus Home Up Down Left Right, Left "
    "Stick Up..., Right Stick Up...) or setting (Input, Face Buttons, Dead Zone)";

// A settings line of the Classic Controller section; false when the name is no setting.
bool read_setting(const std::string& key, const std::string& value, const char* name, int line) {
    // A recognised setting returns true even when its value is wrong. Otherwise read_entry would
    // look for a button called "Input" and log a second message; the value in force is simply
    // kept.
    if (same(key, "Input")) {
        static const char* const modes[] = {"Auto", "Pad", "Keyboard"};
        for (int i = 0; i < 3; ++i)
            if (same(value, modes[i])) {
                keys_input = i;
                return true;
            }
        rt_log("video: %s:%d: Input is Auto, Pad or Keyboard", name, line);
        return true;
    }
    if (same(key, "Face Buttons")) {
        if (same(value, "Label"))
            face_by_label = true;
        else if (same(value, "Position"))
            face_by_label = false;
        else
            rt_log("video: %s:%d: Face Buttons is Position or Label", name, line);
        return true;
    }
    if (same(key, "Dead Zone")) {
        dead_zone = parse_dead_zone(value);
        return true;
    }
    return false;
}

void read_entry(const std::string& text, bool classic, const char* name, int line) {
    const char* not_button = classic ? k_not_classic : k_not_remote;
    // Only the first equals sign divides the line, so one on the right-hand side stays part of the
    // items.
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
        rt_log(not_button, name, line);
        return;
    }
    std::string key = trim(text.substr(0, eq));
    std::string items = trim(text.substr(eq + 1));
    // Settings come before buttons and only in the Classic section; in the Remote section "Input"
    // is an unknown button name.
    if (classic && read_setting(key, items, name, line)) return;
    const NamedBits* button = classic ? find(k_classic_names, key) : find(k_remote_names, key);
    if (!button) {
        rt_log(not_button, name, line);
        return;
    }
    size_t at = 0;
    // The test is "at most" because a position equal to the size stands for an empty last item.
    // For "ZR =" the loop runs once, finds an empty item and sets at to 1, which ends it with
    // nothing bound. A trailing comma is harmless in the same way.
    while (at <= items.size()) {
        size_t comma = items.find(',', at);
        if (comma == std::string::npos) comma = items.size();
        std::string item = trim(items.substr(at, comma - at));
        at = comma + 1;
        if (item.empty()) continue;
        Binding b{};
        b.bits = button->bits;
        // Only Shake of the Remote table has zero bits, so this needs no name comparison. The
        // binding then adds nothing to the button mask and acts through this flag alone.
        b.shake = !classic && button->bits == 0;
        b.classic = classic;
        bool drag = false;
        b.mouse_mask = mouse_mask(item, drag);
        b.drag = drag;
        // The mouse is tried first and the key name only when that gives no mask, so a stored
        // binding has either a mask or a scancode, never both. counts relies on this when it tells
        // them apart.
        if (!b.mouse_mask) {
            b.scancode = SDL_GetScancodeFromName(item.c_str());
            if (b.scancode == SDL_SCANCODE_UNKNOWN) {
                rt_log("video: %s:%d: no key named \"%s\"", name, line, item.c_str());
                // A wrong name drops only its own item; the rest of the list is still bound.
                continue;
            }
        }
        bindings.push_back(b);
    }
}

}  // namespace

std::string trim(const std::string& text) {
    // The carriage return is among the blanks because lines are cut at the newline only, which
    // leaves it at the end of each line in a CR LF file.
    const char* blank = " \t\r";
    size_t first = text.find_first_not_of(blank);
    if (first == std::string::npos) return std::string();
    // The first search succeeded, so the second does too. For " Up " the positions are 1 and 2,
    // which gives a length of 2.
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

bool keys_header(const std::string& line, std::string& section) {
    const std::string s = trim(line);
    if (s.empty() || s[0] != '[') return false;
    size_t close = s.find(']');
    // In "[Classic Controller]" the bracket closes at 19, so 18 characters are taken from position
    // 1. Without a closing bracket the rest of the line is the name.
    section = trim(s.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool keys_classic_section(const std::string& section) {
    return same(section, "Classic Controller") || same(section, "Classic");
}

bool parse_keys(const std::string& text, const char* name, bool remote_too) {
    // Lines before the first header belong to the Remote, so a file without sections is a plain
    // Remote file.
    bool classic = false, saw_classic = false;
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string s = trim(text.substr(at, end - at));
        at = end + 1;
        // Counted before blank lines and comments are skipped, so logged numbers match what an
        // editor shows.
        ++line;
        if (s.empty() || s[0] == '#') continue;
        std::string section;
        if (keys_header(s, section)) {
            // An unknown section is logged, but classic becomes false and the lines after it are
            // read as Remote entries.
            classic = keys_classic_section(section);
            if (classic)
                saw_classic = true;
            else if (!same(section, "Wii Remote") && !same(section, "Remote"))
                rt_log("video: %s:%d: no section [%s] ([Wii Remote], [Classic Controller])", name, line,
                       section.c_str());
            continue;
        }
        // With remote_too false the Remote lines are passed over. load_keys uses this to take only
        // the Classic part of the defaults.
        if (classic || remote_too) read_entry(s, classic, name, line);
    }
    return saw_classic;
}

void load_keys(const std::string& path) {
    // Opened through the folder text as written, not the real folder behind a link.
    const std::string host = rt_host_path(path);
    std::string text;
    if (!rt_read_text(path, text)) {
        text = k_default_keys;
        // Failure to create the file changes nothing for this run, since text already holds the
        // defaults. Binary mode keeps the newlines as they are.
        if (FILE* out = std::fopen(host.c_str(), "wb")) {
            bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
            // The close is checked too, because buffered data may only reach the disk then, and
            // the log should report a complete file.
            if (std::fclose(out) == 0 && ok) rt_log("video: wrote the default keys to %s", path.c_str());
        }
    }
    bindings.clear();
    // A file without a Classic Controller header keeps its own Remote bindings and receives the
    // default Classic bindings and settings. An empty Classic section counts as present, so
    // nothing is added to it.
    if (!parse_keys(text, path.c_str(), true)) parse_keys(k_default_keys, "(the default keys)", false);
    // A face-button mapping given on the command line wins over the file's.
    if (video_options().face >= 0) face_by_label = video_options().face != 0;
}
