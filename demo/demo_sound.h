// What the GameCube's and the Wii's sound stages share: the DSP's mail, PB
// word pairs, the samples and the audio DMA's run.
#pragma once

#include <cmath>
#include <numbers>

#include "demo/demo_guest.h"

// What every DSP control write keeps.
constexpr uint16_t DEMO_DSP_CR_KEEP = DEMO_DSP_CR_INIT | DEMO_DSP_CR_AID_MASK;

inline uint32_t demo_physical(uint32_t a) { return a & 0x1FFFFFFF; }

// Writes a {high, low} address pair or 32-bit value into a PB word pair.
inline void demo_pb_pair(uint32_t pb, uint32_t word, uint32_t v) {
    demo_w16(pb + 2 * word, uint16_t(v >> 16));
    demo_w16(pb + 2 * word + 2, uint16_t(v));
}

// Sample k of the tone before it is coded.
inline int32_t demo_sound_tone(uint32_t k) {
    return int32_t(std::lround(DEMO_SND_TONE_AMPLITUDE * std::sin(2 * std::numbers::pi * k / DEMO_SND_TONE_PERIOD)));
}

// The next DSP-to-CPU mail; the DSP answers at once, so it is already there.
uint32_t demo_take_mail(PPCContext& ctx);

// PLUMBROOK_DEMO_SOUND=0: the sound stages are left out.
bool demo_sound_wanted();

// A command list written word by word from its start.
struct DemoAxList {
    uint32_t start, at;
    explicit DemoAxList(uint32_t address) : start(address), at(address) {}
    void word(uint32_t v) {
        demo_w16(at, uint16_t(v));
        at += 2;
    }
    void address(uint32_t a) {
        word(demo_physical(a) >> 16);
        word(demo_physical(a));
    }
    uint32_t bytes() const { return at - start; }
};

// The list mailed to the DSP, which answers once it has run it; then the
// output block it wrote is the one the DMA takes next, and the frame is counted.
inline void demo_sound_send(PPCContext& ctx, const DemoAxList& list, uint32_t out) {
    ppc_io_write(DEMO_DSP_MAIL_IN, 0xBABE0000 | list.bytes(), 4);
    ppc_io_write(DEMO_DSP_MAIL_IN, demo_physical(list.start), 4);
    demo_take_mail(ctx);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_KEEP | DEMO_DSP_CR_DSP, 2);
    ppc_io_write(DEMO_AI_DMA_ADDR, demo_physical(out), 4);
    demo_w32(DEMO_G_SOUND_FRAMES, demo_r32(DEMO_G_SOUND_FRAMES) + 1);
}
