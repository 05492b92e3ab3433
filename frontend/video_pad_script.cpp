// TOVRIK_PAD: a timed list of Wii Remote presses and pointer positions, for
// runs without a player, and the pointer over the picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "frontend/video_pad_update.h"

namespace {

// Turns the script's text into timed entries, and answers for a given moment which buttons, shake
// and pointer position they amount to. pad_parse_script runs first and its list is then only read;
// pad_script_at keeps nothing between calls, so it can be asked about times in any order. One
// letter table serves both the parser and the translation to Classic Controller bits, so a new
// letter needs a single row.
constexpr double k_press_seconds = 0.15;

struct ScriptLetter {
    char letter;
    uint32_t remote, classic;
};
constexpr ScriptLetter k_letters[] = {
    {'A', WR_A, CC_A},         {'B', WR_B, CC_B},         {'1', WR_1, CC_X},       {'2', WR_2, CC_Y},
    {'+', WR_PLUS, CC_PLUS},   {'-', WR_MINUS, CC_MINUS}, {'H', WR_HOME, CC_HOME}, {'U', WR_UP, CC_UP},
    {'D', WR_DOWN, CC_DOWN},   {'L', WR_LEFT, CC_LEFT},   {'R', WR_RIGHT, CC_RIGHT},
};

// A finite number at the start of [p, end); advances p past it.
bool number(const char*& p, const char* end, double& value) {
    // On failure p stays where it was, though value may have been written: "inf" parses but is
    // refused as not finite.
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || !std::isfinite(value)) return false;
    p = next;
    return true;
}

}  // namespace

// Entries are parted by spaces: "1.5:A+ 3:@0.5,-0.25" gives A and Plus at 1.5 s, then a pointer
// position at 3 s. An X means shake, and unknown letters are passed over. A bad time ends the
// parse but keeps the entries before it. The text must not be null.
std::vector<PadScriptEntry> pad_parse_script(const char* text) {
    std::vector<PadScriptEntry> out;
    const char* p = text;
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* end = p + std::strcspn(p, " ");
        PadScriptEntry e{};
        if (!number(p, end, e.time) || p == end || *p != ':') break;
        ++p;
        if (p < end && *p == '@') {
            ++p;
            double x, y;
            // A position that does not read as "X,Y" sets nothing.
            if (number(p, end, x) && p < end && *p == ',' && number(++p, end, y) && p == end) {
                e.pointer = true;
                e.x = float(x);
                e.y = float(y);
                out.push_back(e);
            }
        } else {
            for (; p < end; ++p) {
                if (*p == 'X') e.shake = true;
                for (const ScriptLetter& l : k_letters)
                    if (*p == l.letter) e.bits |= l.remote;
            }
            out.push_back(e);
        }
        p = end;
    }
    return out;
}

// Looks at every entry, so they need not be sorted, and overlapping presses add up: with 1.0:A and
// 1.1:B, 1.12 s holds both and 1.2 s only B. Of two positions with the same time the later in the
// list wins. x and y are left alone when no position is set.
void pad_script_at(const std::vector<PadScriptEntry>& script, double t, uint32_t& bits, bool& shake,
                   bool& pointer, float& x, float& y) {
    bits = 0;
    shake = pointer = false;
    double set_at = 0;
    for (const PadScriptEntry& e : script) {
        if (t < e.time) continue;
        if (e.pointer) {
            // The position set latest holds.
            if (!pointer || e.time >= set_at) {
                pointer = true;
                set_at = e.time;
                x = e.x;
                y = e.y;
            }
        } else if (t < e.time + k_press_seconds) {
            bits |= e.bits;
            shake = shake || e.shake;
        }
    }
}

uint32_t pad_script_classic(uint32_t remote_bits) {
    uint32_t out = 0;
    for (const ScriptLetter& l : k_letters)
        if (remote_bits & l.remote) out |= l.classic;
    return out;
}

// The larger side is cut to the picture's shape and the rest split into two borders. For 4:3 in
// 1280 x 720 the picture is 960 wide with borders of 160, so mouse x 160 gives -1, 640 gives 0 and
// 1120 gives 1. y grows downwards. Both outputs are written even when the result is false; w and h
// must be at least 1.
bool pad_pointer(float mouse_x, float mouse_y, int w, int h, bool widescreen, float& x, float& y) {
    const float a = widescreen ? 16.0f / 9.0f : 4.0f / 3.0f;
    const float pw = float(w) > a * float(h) ? a * float(h) : float(w);
    const float ph = std::min(float(h), float(w) / a);
    x = 2 * (mouse_x - (float(w) - pw) / 2) / pw - 1;
    y = 2 * (mouse_y - (float(h) - ph) / 2) / ph - 1;
    return x >= -1 && x <= 1 && y >= -1 && y <= 1;
}
