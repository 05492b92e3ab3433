// Calls back into the game: pending completions, and connection changes
// announced to the connect and extension callbacks.
#include <atomic>

#include "runtime/core.h"
#include "runtime/os.h"
#include "wii/wpad_internal.h"

namespace {

std::atomic<bool> g_delivering{false};

// Cleared however the callbacks leave (a guest thread may unwind through them).
struct Delivering {
    ~Delivering() { g_delivering.store(false); }
};

void call(const PPCContext& ctx, uint32_t callback, uint32_t channel, int32_t result) {
    if (!callback) return;
    PPCContext copy = ctx;
    copy.gpr[3] = channel;
    copy.gpr[4] = uint32_t(result);
    ppc_call_indirect(copy, callback);
}

void announce(const PPCContext& ctx, uint32_t channel, bool connected) {
    const WpadConfig& cfg = g_wpad_config;
    const char* what = !connected          ? "disconnected"
                       : cfg.classic_game  ? "connected, a Classic Controller attached"
                       : cfg.nunchuk_game  ? "connected, a Nunchuk attached"
                                           : "connected";
    rt_log("wpad: channel %u %s", channel + 1, what);
    // Taken first: a callback may register others.
    const WpadChannel ch = g_wpad.chans[channel];
    const int32_t result = connected ? 0 : -1;
    call(ctx, ch.wpad_connect, channel, result);
    call(ctx, ch.kpad_connect, channel, result);
    if (connected) call(ctx, ch.extension, channel, int32_t(wpad_attached(channel)));
}

}  // namespace

void wpad_queue_done(uint32_t callback, uint32_t channel, int32_t result) {
    if (!callback || g_wpad.ndone >= WPAD_MAX_DONE) return;
    g_wpad.done[g_wpad.ndone++] = {callback, channel, result};
}

void wpad_deliver(const PPCContext& ctx) {
    if (g_delivering.exchange(true)) return;
    Delivering guard;
    // The queue is emptied before the calls: completions the callbacks queue
    // wait for the next delivery instead of being lost.
    WpadDone due[WPAD_MAX_DONE];
    const int n = g_wpad.ndone;
    for (int i = 0; i < n; ++i) due[i] = g_wpad.done[i];
    g_wpad.ndone = 0;
    for (int i = 0; i < n; ++i) call(ctx, due[i].callback, due[i].channel, due[i].result);

    if (!g_wpad_config.classic_game && !g_wpad_config.nunchuk_game) return;
    const uint64_t now = os_tb_now();
    for (uint32_t c = 0; c < 4; ++c) {
        WpadChannel& ch = g_wpad.chans[c];
        if (!ch.kpad_connect && !ch.wpad_connect) continue;
        // Signed: a time base the game set back makes the registration young again.
        if (int64_t(now - ch.registered) <= WPAD_ANNOUNCE_AFTER) continue;
        const bool connected = wpad_connected(c);
        if (ch.announced && connected == ch.connected) continue;
        const bool first = !ch.announced;
        ch.announced = true;
        ch.connected = connected;
        if (connected || !first) announce(ctx, c, connected);
    }
}
