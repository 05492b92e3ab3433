// The records the Wii Remote library hands the game: KPAD statuses, raw WPAD
// statuses and the info record, big-endian.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "wii/wpad_internal.h"

namespace {

// A record being filled; fields that do not fit are left out, so that a game
// whose records are shorter never has its memory beyond them written.
class Record {
public:
    // The buffer starts zeroed, so any field that is never put reads as 0 in the game.
    explicit Record(size_t size) : bytes_(size) {}
    void u8(size_t at, uint8_t v) { put(at, &v, 1); }
    // The swap is unconditional, which gives big-endian bytes on a little-endian host.
    void u16(size_t at, uint16_t v) {
        v = __builtin_bswap16(v);
        put(at, &v, 2);
    }
    void u32(size_t at, uint32_t v) {
        v = __builtin_bswap32(v);
        put(at, &v, 4);
    }
    void f32(size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void put(size_t at, const void* v, size_t n) {
        // A field is written whole or not at all: a 4-byte value at 0x80 needs a record of at
        // least 132 bytes.
        if (at + n <= bytes_.size()) std::memcpy(bytes_.data() + at, v, n);
    }
    std::vector<uint8_t> bytes_;
};

// Turns NaN and infinity into 0, since neither could be clamped and rounded to a meaningful
// integer below.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// A raw stick axis: any deflection reaches at least radius 60, a full one 308.
void raw_stick(float x, float y, int16_t& rx, int16_t& ry) {
    x = finite(x);
    y = finite(y);
    const float m = std::hypot(x, y);
    rx = ry = 0;
    if (m == 0) return;
    // Dividing by m keeps the direction while the radius is remapped. For (0.5, 0) the radius is
    // 0.5 * 248 + 60 = 184, so scale is 368 and rx is 184. Past length 1 the radius stays 308, so
    // (1, 1) gives about 218 on each axis.
    const float scale = (std::min(m, 1.0f) * 248 + 60) / m;
    rx = int16_t(std::lround(std::clamp(x * scale, -308.0f, 308.0f)));
    ry = int16_t(std::lround(std::clamp(y * scale, -308.0f, 308.0f)));
}

// Zero or less stays 0; anything above starts at 30 and tops out at 180, which fits a byte. Half
// travel gives 0.5 * 150 + 30 = 105.
uint8_t raw_trigger(float t) {
    t = finite(t);
    if (t <= 0) return 0;
    return uint8_t(std::lround(std::min(t, 1.0f) * 150 + 30));
}

// The clamp comes before the narrowing, so an input of 1.5 gives 127 instead of wrapping negative.
int8_t raw_nunchuk_axis(float a) { return int8_t(std::lround(std::clamp(finite(a) * 100, -128.0f, 127.0f))); }

}  // namespace

// WPAD_DEV_NONE takes the default too, so a disconnected channel still yields a 42-byte record,
// just enough for the bytes at 0x28 and 0x29.
size_t wpad_status_size(uint32_t device_type) {
    switch (device_type) {
    case WPAD_DEV_NUNCHUK: return 50;
    case WPAD_DEV_CLASSIC: return 54;
    default: return 42;
    }
}

std::vector<uint8_t> wpad_raw_status(uint32_t channel) {
    const uint32_t type = wpad_device_type(channel);
    Record r(wpad_status_size(type));
    r.u8(0x28, uint8_t(type));
    if (type == WPAD_DEV_NONE) {
        r.u8(0x29, uint8_t(-1));
        // bytes() returns a reference into the local record, so without the move the vector would
        // be copied.
        return std::move(r.bytes());
    }
    if (!g_wpad_config.classic_game && channel == 0) r.u16(0x00, uint16_t(video_pad().buttons));
    if (type == WPAD_DEV_NUNCHUK) {
        const PadState pad = video_pad();
        r.u16(0x2A, 512);
        r.u16(0x2C, 312);
        r.u16(0x2E, 512);
        r.u8(0x30, uint8_t(raw_nunchuk_axis(pad.stick_x)));
        r.u8(0x31, uint8_t(raw_nunchuk_axis(pad.stick_y)));
    } else if (type == WPAD_DEV_CLASSIC) {
        const ClassicState s = wpad_classic_state(channel);
        int16_t lx, ly, rx, ry;
        raw_stick(s.left_x, s.left_y, lx, ly);
        raw_stick(s.right_x, s.right_y, rx, ry);
        r.u16(0x2A, uint16_t(s.buttons));
        // The casts keep the two's complement bits, so negative axes reach the game as signed
        // 16-bit values.
        r.u16(0x2C, uint16_t(lx));
        r.u16(0x2E, uint16_t(ly));
        r.u16(0x30, uint16_t(rx));
        r.u16(0x32, uint16_t(ry));
        r.u8(0x34, raw_trigger(s.left_trigger));
        r.u8(0x35, raw_trigger(s.right_trigger));
    }
    return std::move(r.bytes());
}

void wpad_write_status(uint32_t channel, uint32_t address) {
    const std::vector<uint8_t> status = wpad_raw_status(channel);
    wpad_copy_out(address, status.data(), status.size());
}

// Fills at most one record however large count is, and returns how many it filled. Each call
// compares the input with what the previous call on that channel saved, so reading twice with
// unchanged input reports no new presses or releases the second time. The connection check also
// rejects channels above 3 before chans is indexed.
uint32_t wpad_kpad_read(uint32_t channel, uint32_t address, uint32_t count) {
    if (!wpad_connected(channel) || address == 0 || count == 0) return 0;
    const WpadConfig& cfg = g_wpad_config;
    WpadChannel& prev = g_wpad.chans[channel];
    const PadState pad = !cfg.classic_game && channel == 0 ? video_pad() : PadState{};
    Record r(cfg.kpad_status_size);

    r.u32(0x00, pad.buttons);
    // Newly pressed bits, then newly released ones: going from 0b0011 to 0b0110 gives 0b0100
    // pressed and 0b0001 released. The saved buttons may only be replaced after both are worked
    // out.
    r.u32(0x04, pad.buttons & ~prev.buttons);
    r.u32(0x08, prev.buttons & ~pad.buttons);
    prev.buttons = pad.buttons;

    float acc[3] = {0, -1, 0};
    if (pad.shake) {
        // Successive reads during a shake alternate between +2 and -2, so the change written at
        // 0x1C is 4 from the second read on.
        acc[0] = prev.shake_toggle ? -2.0f : 2.0f;
        prev.shake_toggle ^= 1;
    } else {
        prev.shake_toggle = 0;  // the next shake starts at +2 again
    }
    // Raising overrides the shake's acceleration, though the toggle above has already advanced.
    if (pad.raise) {
        acc[0] = acc[1] = 0;
        acc[2] = pad.raise > 0 ? 1.0f : -1.0f;
    }
    r.f32(0x0C, acc[0]);
    r.f32(0x10, acc[1]);
    r.f32(0x14, acc[2]);
    r.f32(0x18, length3(acc[0], acc[1], acc[2]));
    r.f32(0x1C, length3(acc[0] - prev.acc[0], acc[1] - prev.acc[1], acc[2] - prev.acc[2]));
    std::copy(acc, acc + 3, prev.acc);

    // Without a valid pointer, or while raised, the last position is repeated, so both pointer
    // deltas come out as 0.
    const bool valid = pad.pointer_valid && !pad.raise;
    const float px = valid ? finite(pad.pointer_x) : prev.pointer[0];
    const float py = valid ? finite(pad.pointer_y) : prev.pointer[1];
    r.f32(0x20, px);
    r.f32(0x24, py);
    r.f32(0x28, px - prev.pointer[0]);
    r.f32(0x2C, py - prev.pointer[1]);
    prev.pointer[0] = px;
    prev.pointer[1] = py;
    r.f32(0x34, 1.0f);  // horizon
    r.f32(0x48, 2.0f);  // distance
    r.f32(0x54, acc[0]);
    r.f32(0x58, acc[1]);

    const uint32_t attached = wpad_attached(channel);
    r.u8(0x5C, uint8_t(attached));
    r.u8(0x5E, valid ? 2 : 0);
    r.u8(0x5F, uint8_t(wpad_default_format(channel)));
    // The two layouts overlap from 0x60 on, so only the one matching the device byte at 0x5C is
    // filled in.
    if (attached == WPAD_DEV_NUNCHUK) {
        r.f32(0x60, finite(pad.stick_x));
        r.f32(0x64, finite(pad.stick_y));
        r.f32(0x6C, -1.0f);
        r.f32(0x74, 1.0f);
    } else if (attached == WPAD_DEV_CLASSIC) {
        // The state is already filtered, so presses and releases follow the filtered buttons. They
        // have their own saved copy, apart from the core buttons.
        const ClassicState s = wpad_classic_state(channel);
        r.u32(0x60, s.buttons);
        r.u32(0x64, s.buttons & ~prev.classic_buttons);
        r.u32(0x68, prev.classic_buttons & ~s.buttons);
        prev.classic_buttons = s.buttons;
        r.f32(0x6C, s.left_x);
        r.f32(0x70, s.left_y);
        r.f32(0x74, s.right_x);
        r.f32(0x78, s.right_y);
        r.f32(0x7C, s.left_trigger);
        r.f32(0x80, s.right_trigger);
    }
    wpad_copy_out(address, r.bytes().data(), r.bytes().size());
    return 1;
}

void wpad_write_info(uint32_t channel, uint32_t address) {
    Record r(24);
    r.u32(0, g_wpad.chans[channel].dpd_on);
    // 1 when a Nunchuk or classic controller is attached, otherwise 0.
    r.u32(8, wpad_attached(channel) != WPAD_DEV_CORE);
    r.u8(20, 4);  // battery level
    // One bit per channel: channel 2 gives 4.
    r.u8(21, uint8_t(1u << channel));
    wpad_copy_out(address, r.bytes().data(), r.bytes().size());
}
