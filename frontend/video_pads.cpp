// The published controller state: written once per render-loop pass, read by
// the game side under pad_mx.
#include <atomic>
#include <mutex>

#include "frontend/video_input.h"

namespace {
// Hands controller state from the render loop to the game, and rumble requests the other way.
// Input is copied in and out whole under pad_mx, so a reader cannot see half of a pass. Rumble
// needs no lock, as each channel is one atomic flag.
std::mutex pad_mx;
PadState pad{};
ClassicState classic[4]{};
std::atomic<uint8_t> rumble_want[4]{};
}  // namespace

PadState video_pad() {
    std::lock_guard<std::mutex> lock(pad_mx);
    return pad;
}

ClassicState video_classic(int channel) {
    // The cast rejects negative channels too; such a caller gets an empty, unconnected state.
    if (unsigned(channel) > 3) return ClassicState{};
    std::lock_guard<std::mutex> lock(pad_mx);
    return classic[channel];
}

void video_set_rumble(int channel, bool on) {
    if (unsigned(channel) > 3) return;
    rumble_want[channel].store(on ? 1 : 0);
}

bool video_rumble_wanted(int channel) { return unsigned(channel) <= 3 && rumble_want[channel].load() != 0; }

void video_publish_input(const PadState& state, const ClassicState (&channels)[4]) {
    std::lock_guard<std::mutex> lock(pad_mx);
    pad = state;
    for (int c = 0; c < 4; ++c) classic[c] = channels[c];
}

void video_publish_released() {
    std::lock_guard<std::mutex> lock(pad_mx);
    pad = PadState{};
    for (ClassicState& c : classic) {
        // Connection is kept through the reset, so opening the menu looks like letting go of the
        // buttons, not like unplugging the controllers.
        const uint8_t connected = c.connected;
        c = ClassicState{};
        c.connected = connected;
    }
}
