// The demo title's sound: it boots the DSP through its mailboxes, uploads a
// looped ADPCM tone and a one-shot PCM effect to ARAM, and from the audio
// DMA's interrupt sends an AX command list for every 5 ms block: the tone
// through the polyphase converter with an aux send, a pitch change by a
// parameter update, and the effect through linear interpolation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "demo/demo_sound.h"

namespace {

constexpr uint32_t kBootMails = 10;

}  // namespace

// PLUMBROOK_DEMO_SOUND=0: the stage is left out (runs that only look at the picture).
bool demo_sound_wanted() {
    static const bool wanted = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_SOUND");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return wanted;
}

uint32_t demo_take_mail(PPCContext& ctx) {
    do {
        demo_poll(ctx);
        ctx.gpr[3] = ppc_io_read(DEMO_DSP_MAIL_OUT_HI, 2);
    } while (!(ctx.gpr[3] & 0x8000));
    return ctx.gpr[3] << 16 | ppc_io_read(DEMO_DSP_MAIL_OUT_LO, 2);
}

// Reset, halt and release; the boot ROM greets; ten mails describe the
// micro-code; the micro-code greets with an interrupt, acknowledged.
void demo_sound_boot(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_INIT | DEMO_DSP_CR_HALT | DEMO_DSP_CR_RESET, 2);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_INIT, 2);
    demo_take_mail(ctx);
    for (ctx.gpr[4] = 0; ctx.gpr[4] < kBootMails; ++ctx.gpr[4])
        ppc_io_write(DEMO_DSP_MAIL_IN, 0x80F3A000 | ctx.gpr[4], 4);
    demo_take_mail(ctx);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_INIT | DEMO_DSP_CR_DSP, 2);
    demo_leave(ctx, 0x10);
}

// r3 = main memory, r4 = ARAM address, r5 = bytes (a multiple of 32). Waits
// for the transfer's interrupt and acknowledges it.
void demo_sound_upload(PPCContext& ctx) {
    ppc_io_write(DEMO_AR_MAIN, demo_physical(ctx.gpr[3]), 4);
    ppc_io_write(DEMO_AR_ARAM, ctx.gpr[4], 4);
    ppc_io_write(DEMO_AR_COUNT, ctx.gpr[5], 4);
    do {
        demo_poll(ctx);
        ctx.gpr[6] = ppc_io_read(DEMO_DSP_CR, 2);
    } while (!(ctx.gpr[6] & DEMO_DSP_CR_AR));
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_INIT | DEMO_DSP_CR_AR, 2);
}

// The samples both consoles play, in main memory: the tone, ADPCM, each
// sample predicted by the one before (coefficients 1, 0) and coded as the
// nearest step of 256 from there; the effect, 16-bit PCM. Returns the tone's
// last sample as decoded, the history its loop resumes from.
void demo_sound_samples(PPCContext& ctx) {
    int32_t h = demo_sound_tone(DEMO_SND_TONE_FRAMES * 14 - 1);
    for (uint32_t f = 0; f < DEMO_SND_TONE_FRAMES; ++f) {
        uint32_t frame = DEMO_SND_TONE + 8 * f;
        demo_w8(frame, DEMO_SND_TONE_HEADER);
        for (uint32_t j = 0; j < 14; ++j) {
            int32_t n = int32_t(std::lround((demo_sound_tone(14 * f + j) - h) / 256.0));
            n = n < -8 ? -8 : n > 7 ? 7 : n;
            h = std::clamp(h + n * 256, -32768, 32767);
            uint32_t at = frame + 1 + j / 2;
            uint8_t nibble = uint8_t(n & 15);
            demo_w8(at, uint8_t(j % 2 ? (demo_r8(at) & 0xF0) | nibble : nibble << 4));
        }
    }
    for (uint32_t k = 0; k < DEMO_SND_EFFECT_SAMPLES; ++k) {
        double fade = 1.0 - double(k) / DEMO_SND_EFFECT_SAMPLES;
        const double wave = std::sin(2 * std::numbers::pi * k / 16);
        demo_w16(DEMO_SND_EFFECT + 2 * k, uint16_t(int16_t(std::lround(10000 * fade * wave))));
    }
    ctx.gpr[3] = uint32_t(h);
}

// The samples and the two voices.
void demo_sound_make(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    for (ctx.gpr[3] = 0; ctx.gpr[3] < 0x100; ctx.gpr[3] += 4) {
        demo_w32(DEMO_SND_PB_TONE + ctx.gpr[3], 0);
        demo_w32(DEMO_SND_PB_EFFECT + ctx.gpr[3], 0);
    }
    for (ctx.gpr[3] = 0; ctx.gpr[3] < 9 * 6; ctx.gpr[3] += 2) demo_w16(DEMO_SND_ZERO_BUSES + ctx.gpr[3], 0);
    demo_pb_pair(DEMO_SND_PB_TONE, 81, uint32_t(demo_sound_tone(DEMO_SND_TONE_FRAMES * 14 - 1)) << 16);  // history 2 = 0
    demo_bl(ctx, A_sound_make + 0x40, demo_sound_samples);
    const int32_t h = int32_t(ctx.gpr[3]);

    // The tone's voice: polyphase at unit pitch, three quarters to main and a
    // quarter through aux A, looping over its 32 frames.
    uint32_t pb = DEMO_SND_PB_TONE;
    demo_pb_pair(pb, 0, demo_physical(DEMO_SND_PB_EFFECT));
    demo_w16(pb + 2 * 4, 0);        // polyphase, table 0
    demo_w16(pb + 2 * 6, 0x0033);   // main left and right, aux A left and right
    demo_w16(pb + 2 * 7, 1);        // running
    demo_w16(pb + 2 * 9, 0x6000);
    demo_w16(pb + 2 * 11, 0x6000);
    demo_w16(pb + 2 * 13, 0x2000);
    demo_w16(pb + 2 * 15, 0x2000);
    demo_w16(pb + 2 * 50, 0x7FFF);  // envelope
    demo_w16(pb + 2 * 55, 1);       // loops
    demo_w16(pb + 2 * 56, 0);       // ADPCM
    demo_pb_pair(pb, 57, DEMO_ARAM_TONE * 2 + 2);
    demo_pb_pair(pb, 59, DEMO_ARAM_TONE * 2 + DEMO_SND_TONE_FRAMES * 16 - 1);
    demo_pb_pair(pb, 61, DEMO_ARAM_TONE * 2 + 2);
    demo_w16(pb + 2 * 63, 2048);    // coefficient pair 0: (1, 0) in Q11
    demo_w16(pb + 2 * 80, DEMO_SND_TONE_HEADER);
    demo_pb_pair(pb, 83, 0x10000);
    demo_w16(pb + 2 * 90, DEMO_SND_TONE_HEADER);
    demo_w16(pb + 2 * 91, uint16_t(h));  // the loop resumes after the last sample

    // The effect's voice: 16-bit PCM at unit gain, linear interpolation, waiting to be started.
    pb = DEMO_SND_PB_EFFECT;
    demo_w16(pb + 2 * 4, 1);
    demo_w16(pb + 2 * 6, 0x0003);
    demo_w16(pb + 2 * 9, 0x4000);
    demo_w16(pb + 2 * 11, 0x4000);
    demo_w16(pb + 2 * 50, 0x7FFF);
    demo_w16(pb + 2 * 56, 0x000A);
    demo_pb_pair(pb, 59, DEMO_ARAM_EFFECT / 2 + DEMO_SND_EFFECT_SAMPLES - 1);
    demo_pb_pair(pb, 61, DEMO_ARAM_EFFECT / 2);
    demo_w16(pb + 2 * 79, 0x0800);
    demo_pb_pair(pb, 83, 0x10000);
    ctx.gpr[3] = 0;
    demo_leave(ctx, 0x10);
}

// One AX frame into the output block of its parity, which the DMA takes next.
void demo_sound_frame(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = demo_r32(DEMO_G_SOUND_FRAMES);
    ctx.gpr[30] = DEMO_SND_OUT + DEMO_SND_BLOCK * (ctx.gpr[31] & 1);
    if (ctx.gpr[31] == DEMO_SOUND_PITCH_FRAME) {
        // Half as fast again, from the first sub-frame: two updates.
        demo_w32(DEMO_SND_UPDATES, 83u << 16 | 0x0001);
        demo_w32(DEMO_SND_UPDATES + 4, 84u << 16 | 0x8000);
        demo_w16(DEMO_SND_PB_TONE + 2 * 34, 2);
        demo_pb_pair(DEMO_SND_PB_TONE, 39, demo_physical(DEMO_SND_UPDATES));
    } else if (ctx.gpr[31] == DEMO_SOUND_PITCH_FRAME + 1) {
        demo_w16(DEMO_SND_PB_TONE + 2 * 34, 0);
    }
    if (ctx.gpr[31] == DEMO_SOUND_EFFECT_FRAME) demo_w16(DEMO_SND_PB_EFFECT + 2 * 7, 1);

    // Clear the buses, the voices, aux A out and back, the output, the end.
    DemoAxList l(DEMO_SND_LIST);
    l.word(0), l.address(DEMO_SND_ZERO_BUSES);
    l.word(2), l.address(DEMO_SND_PB_TONE);
    l.word(3);
    l.word(4), l.address(DEMO_SND_AUX), l.address(DEMO_SND_AUX);
    l.word(14), l.address(DEMO_SND_SURROUND), l.address(ctx.gpr[30]);
    l.word(15);
    demo_sound_send(ctx, l, ctx.gpr[30]);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// The DSP's interrupt: only the audio DMA's is unmasked.
void demo_DSPHandler(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = ppc_io_read(DEMO_DSP_CR, 2);
    if (ctx.gpr[3] & DEMO_DSP_CR_AID) demo_bl(ctx, A_DSPHandler + 0x20, g_slot_AIDHandler);
    demo_leave(ctx, 0x10);
}

// A block has started playing: acknowledge, and make the next one, in the
// dialect of the stage that plays.
void demo_AIDHandler(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_KEEP | DEMO_DSP_CR_AID, 2);
    const bool wii = demo_r32(DEMO_G_SOUND_WII) != 0;
    // A game that stays (not the idle stay) keeps its sound going, so that long runs can watch the audio queue.
    if (demo_r32(DEMO_G_SOUND_FRAMES) < (wii ? DEMO_WII_SOUND_FRAMES : DEMO_SOUND_FRAMES) ||
        demo_stay_mode() == DEMO_STAY_SOUNDING)
        demo_bl(ctx, A_AIDHandler + (wii ? 0x28 : 0x24), wii ? demo_wii_sound_frame : demo_sound_frame);
    demo_leave(ctx, 0x10);
}

// r3 = the frame maker, r4 = the bytes of one block, r5 = the frames to play.
// The first frame, then the DMA, whose first block starts at once; each
// block's interrupt makes the next frame. Once they have all been sent the
// DMA stops (unless the game stays sounding) and the count is printed.
void demo_sound_play(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[5];
    ctx.gpr[30] = ctx.gpr[4];
    demo_w32(DEMO_G_SOUND_FRAMES, 0);
    demo_bctrl(ctx, A_sound_play + 0x24, ctx.gpr[3]);
    ppc_io_write(DEMO_AI_CR, DEMO_AI_CR_PLAY | DEMO_AI_CR_32K, 4);
    ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) | DEMO_PI_DSP, 4);
    ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_KEEP, 2);
    ppc_io_write(DEMO_AI_DMA_LEN, 0x8000 | ctx.gpr[30] / 32, 2);
    for (;;) {
        demo_poll(ctx);
        if (demo_r32(DEMO_G_SOUND_FRAMES) >= ctx.gpr[31]) break;
        ppc_idle(ctx);
    }
    if (demo_stay_mode() != DEMO_STAY_SOUNDING) {
        ppc_io_write(DEMO_AI_DMA_LEN, 0, 2);
        ppc_io_write(DEMO_DSP_CR, DEMO_DSP_CR_INIT | DEMO_DSP_CR_AID, 2);
        ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) & ~DEMO_PI_DSP, 4);
        ppc_io_write(DEMO_AI_CR, 0, 4);
    }

    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::sound);
    ctx.gpr[5] = demo_strlen(DemoStr::sound);
    demo_bl(ctx, A_sound_play + 0x80, demo_append_bytes);
    ctx.gpr[4] = demo_r32(DEMO_G_SOUND_FRAMES);
    demo_bl(ctx, A_sound_play + 0x88, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::sound_frames);
    ctx.gpr[5] = demo_strlen(DemoStr::sound_frames);
    demo_bl(ctx, A_sound_play + 0x90, demo_append_bytes);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_sound_play + 0x98, demo_OSReport);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

void demo_stage_sound(PPCContext& ctx) {
    if (!demo_sound_wanted()) return;
    demo_enter(ctx, 0x10);
    demo_w32(DEMO_G_SOUND_WII, 0);
    demo_bl(ctx, A_stage_sound + 0x10, demo_sound_boot);
    demo_bl(ctx, A_stage_sound + 0x14, demo_sound_make);
    ctx.gpr[3] = DEMO_SND_TONE, ctx.gpr[4] = DEMO_ARAM_TONE, ctx.gpr[5] = DEMO_SND_TONE_FRAMES * 8;
    demo_bl(ctx, A_stage_sound + 0x24, demo_sound_upload);
    ctx.gpr[3] = DEMO_SND_EFFECT, ctx.gpr[4] = DEMO_ARAM_EFFECT, ctx.gpr[5] = DEMO_SND_EFFECT_SAMPLES * 2;
    demo_bl(ctx, A_stage_sound + 0x34, demo_sound_upload);
    ctx.gpr[3] = A_sound_frame, ctx.gpr[4] = DEMO_SND_BLOCK, ctx.gpr[5] = DEMO_SOUND_FRAMES;
    demo_bl(ctx, A_stage_sound + 0x44, demo_sound_play);
    demo_leave(ctx, 0x10);
}
