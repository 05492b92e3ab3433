// The serial interface: the four GameCube controller ports, polled at each
// field or driven by single commands through the 128-byte I/O buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "disc/disc.h"
#include "frontend/video_input.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "wii/wpad.h"

namespace {

// Pad state reaches the guest by two routes: si_retrace_poll fills si_in for the enabled ports,
// and a SICOMCSR write with bit 0 set runs transfer on the I/O buffer. Both take it from
// si_pad_state and record the outcome in si_sr and si_comcsr, from which si_interrupt_pending is
// worked out. Reading a port's first input word acknowledges its polled data.
constexpr uint32_t SIPOLL = 0x30, SICOMCSR = 0x34, SISR = 0x38;
constexpr uint32_t SI_BASE = 0xCD006400, SI_IOBUF = 0x80;
constexpr uint32_t RDST0 = 0x20000000, NOREP0 = 0x08000000, RDST_ALL = 0x20202020;
constexpr uint32_t COMCSR_TCINT = 0x80000000, COMCSR_TCINTMSK = 0x40000000, COMCSR_COMERR = 0x20000000,
                   COMCSR_RDSTINT = 0x10000000, COMCSR_RDSTINTMSK = 0x08000000;

const bool si_dbg = pf_getenv("TOVRIK_SIDBG") != nullptr;

uint32_t si_out[4];
uint32_t si_in[4][2];
uint32_t si_poll, si_comcsr, si_sr;

uint8_t stick_byte(float a) {
    // NaN passes through clamp, and converting it to int is undefined.
    if (std::isnan(a)) a = 0;
    int v = int(std::clamp(a, -2.0f, 2.0f) * 100);
    // Centre is 128 and full deflection 100 steps: 1.0 gives 228, -1.0 gives 28, and larger values
    // saturate at 255 or 0.
    return v <= -129 ? 0 : uint8_t(std::min(v, 127) + 128);
}

uint8_t trigger_byte(float t) {
    if (std::isnan(t)) return 0;
    return uint8_t(int(std::clamp(t, 0.0f, 1.0f) * 255));
}

uint8_t iobuf(uint32_t i) { return uint8_t(hw_store_read(SI_BASE + SI_IOBUF + i, 1)); }
void set_iobuf(uint32_t i, uint8_t v) { hw_store_write(SI_BASE + SI_IOBUF + i, v, 1); }

// Port 0 counts as connected even when no host pad is.
bool connected(int channel) { return channel == 0 || video_classic(channel).connected; }

void transfer(uint32_t value) {
    int channel = int(value >> 1 & 3);
    uint32_t length = value >> 8 & 0x7F;
    // The length field has seven bits, so 0 stands for the full 128-byte buffer.
    if (length == 0) length = 128;
    uint8_t command = iobuf(0);
    bool answers = g_gamecube && connected(channel);
    if (si_dbg)
        rt_log("si: port %d command %02X, %u bytes back%s", channel, command, length,
               answers ? "" : ", nothing there");
    if (!answers) {
        // Port 0 has the top byte of the status word and each later port the next one down, so
        // port 1 sets 0x00080000.
        si_sr |= NOREP0 >> 8 * channel;
        si_comcsr |= COMCSR_TCINT | COMCSR_COMERR;
        return;
    }
    uint8_t response[10] = {};
    uint32_t size = 0;
    switch (command) {
    case 0x00:
    case 0xFF:
        response[0] = 0x09;
        size = 3;
        break;
    case 0x40: {
        uint32_t w[2];
        si_pad_state(channel, w[0], w[1]);
        for (int i = 0; i < 8; ++i) response[i] = uint8_t(w[i / 4] >> (24 - 8 * (i % 4)));
        size = 8;
        break;
    }
    case 0x41:
    case 0x42:
        // A pad at rest: byte 1 has the bit si_pad_state always sets, bytes 2 to 5 are centred
        // stick axes, and the rest stay 0.
        std::memset(response + 1, 0x80, 5);
        size = 10;
        break;
    default: rt_log("si: command %02X to port %d", command, channel);
    }
    // The reply overwrites the command, which was read above. A short reply is padded with zeros
    // up to the requested length, and an unknown command returns only zeros.
    for (uint32_t i = 0; i < length; ++i) set_iobuf(i, 0);
    for (uint32_t i = 0; i < std::min(length, size); ++i) set_iobuf(i, response[i]);
    // The mask also clears COMERR left by an earlier failed transfer.
    si_comcsr = (si_comcsr & 0x5FFFFFFF) | COMCSR_TCINT;
}

}  // namespace

void si_pad_state(int port, uint32_t& word0, uint32_t& word1) {
    ClassicState s = video_classic(port);
    wpad_filter_classic(port, s);
    static constexpr struct {
        uint32_t classic, gamecube;
    } k_buttons[] = {
        {CC_LEFT, 0x0001}, {CC_RIGHT, 0x0002}, {CC_DOWN, 0x0004}, {CC_UP, 0x0008},  {CC_ZL, 0x0010},
        {CC_ZR, 0x0010},   {CC_R, 0x0020},     {CC_L, 0x0040},    {CC_A, 0x0100},   {CC_B, 0x0200},
        {CC_X, 0x0400},    {CC_Y, 0x0800},     {CC_PLUS, 0x1000},
    };
    uint32_t b = 0;
    for (const auto& m : k_buttons)
        if (s.buttons & m.classic) b |= m.gamecube;
    // Buttons fill the upper half: A alone with the left stick centred gives 0x01808080.
    word0 = b << 16 | 0x00800000 | uint32_t(stick_byte(s.left_x)) << 8 | stick_byte(s.left_y);
    word1 = uint32_t(stick_byte(s.right_x)) << 24 | uint32_t(stick_byte(s.right_y)) << 16 |
            uint32_t(trigger_byte(s.left_trigger)) << 8 | trigger_byte(s.right_trigger);
}

uint32_t si_read(uint32_t offset) {
    if (offset < SIPOLL) {
        uint32_t c = offset / 12, r = offset % 12;
        if (r == 0) return si_out[c];
        if (r == 4) {
            si_sr &= ~(RDST0 >> 8 * c);
            // The shared read interrupt drops only once no port has unread data left.
            if (!(si_sr & RDST_ALL)) si_comcsr &= ~COMCSR_RDSTINT;
            return si_in[c][0];
        }
        return si_in[c][1];
    }
    switch (offset) {
    case SIPOLL: return si_poll;
    case SICOMCSR: return si_comcsr;
    case SISR: return si_sr;
    default: return hw_store_read(SI_BASE + offset, 4);
    }
}

void si_write(uint32_t offset, uint32_t value) {
    if (offset < SIPOLL) {
        uint32_t c = offset / 12;
        if (offset % 12 == 0) {
            // Only a change in the low two bits reaches the motor; the value 1 turns it on and the
            // others turn it off.
            if (g_gamecube && ((si_out[c] ^ value) & 3)) video_set_rumble(int(c), (value & 3) == 1);
            si_out[c] = value;
        }
    } else if (offset == SIPOLL) {
        if (si_dbg && value != si_poll) rt_log("si: poll %08X", value);
        si_poll = value;
    } else if (offset == SISR) {
        // Writing 1 clears a bit only in the low four of each port's byte: 0x08000000 clears port
        // 0's no-reply bit, while 0x20000000 leaves its ready bit set.
        si_sr &= ~value | 0xF0F0F0F0;
    } else if (offset == SICOMCSR) {
        // Bits 31 and 28 are cleared by writing 1, bit 29 keeps its value, and bit 0 is not
        // stored. Writing 0x80000000 thus drops TCINT but keeps COMERR and RDSTINT.
        si_comcsr = (value & 0x4FFFFFFE) | (si_comcsr & ((value & 0x90000000) ^ 0xB0000000));
        if (value & 1) transfer(value);
    } else {
        hw_store_write(SI_BASE + offset, value, 4);
    }
    os_raise();
}

bool si_retrace_poll() {
    if (!g_gamecube || !(si_poll & 0xF0)) return false;
    bool delivered = false;
    for (int c = 0; c < 4; ++c) {
        // The shift binds first: port 0 is enabled by 0x80 and port 3 by 0x10.
        if (!(si_poll & 0x80 >> c)) continue;
        if (connected(c)) {
            si_pad_state(c, si_in[c][0], si_in[c][1]);
            si_sr |= RDST0 >> 8 * c;
            delivered = true;
        } else {
            // An empty port gets an error word and its no-reply bit but does not count as
            // delivered, so it cannot raise RDSTINT alone.
            si_in[c][0] = 0x80000000;
            si_in[c][1] = 0;
            si_sr |= NOREP0 >> 8 * c;
        }
    }
    if (delivered) si_comcsr |= COMCSR_RDSTINT;
    // Also true for an enabled interrupt still pending from before this poll.
    return si_interrupt_pending();
}

bool si_interrupt_pending() {
    // Each of the two interrupts needs both its status bit and its mask bit.
    return (si_comcsr & (COMCSR_TCINT | COMCSR_TCINTMSK)) == (COMCSR_TCINT | COMCSR_TCINTMSK) ||
           (si_comcsr & (COMCSR_RDSTINT | COMCSR_RDSTINTMSK)) == (COMCSR_RDSTINT | COMCSR_RDSTINTMSK);
}

void si_reset() {
    std::memset(si_out, 0, sizeof si_out);
    std::memset(si_in, 0, sizeof si_in);
    si_poll = si_comcsr = si_sr = 0;
}
