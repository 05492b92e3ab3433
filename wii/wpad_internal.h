// The Wii Remote library replacement's state, shared by its hooks, its
// records and its deliveries. Hooks run on the guest thread holding the run
// token (the retrace hook on the one taking the interrupt), one at a time, so
// the state has no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/ppc_contract.h"
#include "wii/wpad.h"

// Set by game layers.
struct WpadConfig {
    unsigned kpad_status_size = 0xF0;
    bool classic_game = false;
    bool nunchuk_game = false;
    void (*classic_filter)(int channel, ClassicState& state) = nullptr;
};
extern WpadConfig g_wpad_config;

struct WpadChannel {
    // Guest callbacks, 0 when none.
    uint32_t kpad_connect = 0, wpad_connect = 0, extension = 0;
    uint64_t registered = 0;    // time base of the last new connect callback
    bool announced = false;     // looked at since that registration
    bool connected = false;     // as last announced
    int32_t format = -1;        // data format the game set, -1 for none
    bool dpd_on = false;
    uint32_t ring = 0, ring_length = 0;  // the automatic sampling buffer
    // What the previous KPAD read reported.
    uint32_t buttons = 0, classic_buttons = 0;
    float pointer[2] = {};
    float acc[3] = {};
    uint8_t shake_toggle = 0;
};

// A completion call waiting for the next delivery.
struct WpadDone {
    uint32_t callback, channel;
    int32_t result;
};

constexpr int WPAD_MAX_DONE = 8;

struct WpadLibrary {
    WpadChannel chans[4];
    WpadDone done[WPAD_MAX_DONE];
    int ndone = 0;
    bool motor_enabled = true;
    bool motor_logged = false;  // the first motor-on has been reported
};
extern WpadLibrary g_wpad;

// Device types as the records give them.
constexpr uint32_t WPAD_DEV_CORE = 0, WPAD_DEV_NUNCHUK = 1, WPAD_DEV_CLASSIC = 2, WPAD_DEV_NONE = 253;
// Registrations younger than this many time-base ticks (0.2 s) are not announced yet.
constexpr int64_t WPAD_ANNOUNCE_AFTER = 12149999;

// Channels count from 0 here; 0..3 only.
bool wpad_connected(uint32_t channel);
// The device type a connected channel reports (core, Nunchuk or Classic Controller).
uint32_t wpad_attached(uint32_t channel);
// The same, or WPAD_DEV_NONE when not connected.
uint32_t wpad_device_type(uint32_t channel);
// The data format a channel reports when the game set none: 8, 5 or 2.
uint32_t wpad_default_format(uint32_t channel);
// The front end's Classic Controller state of a channel, through the filter.
ClassicState wpad_classic_state(uint32_t channel);

// Host bytes to a guest buffer: RAM directly, the uncached mirror folded, the
// hardware windows through the I/O path; a buffer that is none of these is
// left alone with one log line.
void wpad_copy_out(uint32_t address, const uint8_t* bytes, size_t length);

// Records. The raw status is 42, 50 or 54 bytes by device type.
size_t wpad_status_size(uint32_t device_type);
std::vector<uint8_t> wpad_raw_status(uint32_t channel);
void wpad_write_status(uint32_t channel, uint32_t address);
// One KPAD status of kpad_status_size bytes; returns the count read (0 or 1).
uint32_t wpad_kpad_read(uint32_t channel, uint32_t address, uint32_t count);
// The 24-byte info record of a connected channel.
void wpad_write_info(uint32_t channel, uint32_t address);

// Queues a completion call (dropped when WPAD_MAX_DONE are pending).
void wpad_queue_done(uint32_t callback, uint32_t channel, int32_t result);
// Runs the pending completions and announces connection changes, each call
// on a copy of ctx; does nothing when already delivering.
void wpad_deliver(const PPCContext& ctx);

// The library as it is before the game's first call.
void wpad_reset();
