// The Wii Remote library's configuration, which channels are connected with
// what attached, and writes into the game's buffers.
#include <atomic>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "wii/wpad_internal.h"

WpadConfig g_wpad_config;
WpadLibrary g_wpad;

namespace {
std::atomic<bool> g_bad_buffer_logged{false};
}  // namespace

void wpad_set_kpad_status_size(unsigned size) { g_wpad_config.kpad_status_size = size; }
void wpad_set_classic(bool on) { g_wpad_config.classic_game = on; }
void wpad_set_nunchuk(bool on) { g_wpad_config.nunchuk_game = on; }
void wpad_set_classic_filter(void (*filter)(int, ClassicState&)) { g_wpad_config.classic_filter = filter; }

// A no-op when no filter is set, so callers need not check first; the filter edits the state in
// place.
void wpad_filter_classic(int channel, ClassicState& state) {
    if (g_wpad_config.classic_filter) g_wpad_config.classic_filter(channel, state);
}

// Clears the library's state but leaves g_wpad_config alone, so the game's settings survive a
// reset.
void wpad_reset() { g_wpad = WpadLibrary{}; }

// The range check comes first, so video_classic is only asked about channels 0 to 3. Outside a
// classic game only channel 0 is connected.
bool wpad_connected(uint32_t channel) {
    if (channel > 3) return false;
    if (g_wpad_config.classic_game) return video_classic(int(channel)).connected != 0;
    return channel == 0;
}

// Answers from the configuration alone, whether or not the channel is connected, and classic wins
// if both modes are on. wpad_device_type adds the connection check.
uint32_t wpad_attached(uint32_t channel) {
    if (g_wpad_config.classic_game) return WPAD_DEV_CLASSIC;
    if (g_wpad_config.nunchuk_game && channel == 0) return WPAD_DEV_NUNCHUK;
    return WPAD_DEV_CORE;
}

uint32_t wpad_device_type(uint32_t channel) {
    return wpad_connected(channel) ? wpad_attached(channel) : WPAD_DEV_NONE;
}

uint32_t wpad_default_format(uint32_t channel) {
    switch (wpad_attached(channel)) {
    case WPAD_DEV_CLASSIC: return 8;
    case WPAD_DEV_NUNCHUK: return 5;
    default: return 2;
    }
}

ClassicState wpad_classic_state(uint32_t channel) {
    ClassicState s = video_classic(int(channel));
    wpad_filter_classic(int(channel), s);
    return s;
}

// All or nothing: the range is written whole as memory, or byte by byte as I/O, or logged and left
// alone.
void wpad_copy_out(uint32_t address, const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    const uint32_t ram = address >= 0xC0000000 ? mem_fold_mirror(address) : address;
    if (!mem_is_hardware(address) && !mem_is_efb(address) && mem_mapped(ram, length)) {
        mem_write(ram, bytes, length);
        return;
    }
    // Summed in 64 bits so that a range running past the top cannot wrap: 0xFFFFFFFF with length 2
    // ends at 0x100000000 and is refused.
    const uint64_t end = uint64_t(address) + length - 1;
    const bool io = end <= 0xFFFFFFFF && ((mem_is_hardware(address) && mem_is_hardware(uint32_t(end))) ||
                                          (mem_is_efb(address) && mem_is_efb(uint32_t(end))));
    if (!io) {
        rt_log_once(g_bad_buffer_logged, "wpad: the game's buffer %08X/%zu is not memory: left alone", address,
                    length);
        return;
    }
    for (size_t i = 0; i < length; ++i) ppc_io_write(address + uint32_t(i), bytes[i], 1);
}
