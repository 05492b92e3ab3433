// The Wii's sound: the DSP booted as on the GameCube, three voices read
// straight from main memory (a Wii has no ARAM) and a Wii AX list for every
// 3 ms block of the audio DMA: the buses cleared, the voices walked, aux A
// sent out and taken back, Remote 1's mix, the output, the end.
#include "demo/demo_sound.h"

namespace {

// Voice words of a Wii PB.
constexpr uint32_t kNext = 0, kSrc = 4, kMixer = 6, kRunning = 8, kMainL = 10, kMainR = 12, kAuxAL = 14,
                   kAuxAR = 16, kEnvelope = 53, kLoop = 55, kFormat = 56, kLoopAddress = 57, kEndAddress = 59,
                   kCurrent = 61, kCoefficients = 63, kGain = 79, kPredScale = 80, kHistory = 81, kRatio = 83,
                   kLoopPredScale = 90, kLoopHistory = 91, kRemote = 108, kRemoteMixer = 109, kRemoteVolume = 110;
// Mixer control: main left and right, aux A left and right.
constexpr uint32_t kToMain = 0x00000003, kToAuxA = 0x00030000;
constexpr uint16_t kAdpcm = 0x0000, kPcm16 = 0x000A;  // 16-bit samples through the PCM decoder at unit gain
constexpr uint16_t kUnity = 0x8000;                  // a list's unsigned Q15 volume

void w(uint32_t pb, uint32_t word, uint16_t v) { demo_w16(pb + 2 * word, v); }

// An ADPCM voice over the tone's frames from its first sample; the loop
// resumes with the tone's last decoded sample as its history.
void adpcm_voice(uint32_t pb, uint32_t next, uint32_t mixer, uint16_t volume, bool loop, uint32_t ratio,
                 int32_t loop_history) {
    const uint32_t first = demo_physical(DEMO_SND_TONE) * 2 + 2;
    demo_pb_pair(pb, kNext, demo_physical(next));
    w(pb, kSrc, 0);  // polyphase
    demo_pb_pair(pb, kMixer, mixer);
    w(pb, kRunning, 1);
    w(pb, kMainL, volume);
    w(pb, kMainR, volume);
    w(pb, kAuxAL, 0x2000);
    w(pb, kAuxAR, 0x2000);
    w(pb, kEnvelope, 0x7FFF);
    w(pb, kLoop, loop);
    w(pb, kFormat, kAdpcm);
    demo_pb_pair(pb, kLoopAddress, first);
    demo_pb_pair(pb, kEndAddress, first - 2 + DEMO_SND_TONE_FRAMES * 16 - 1);
    demo_pb_pair(pb, kCurrent, first);
    w(pb, kCoefficients, 2048);  // coefficient pair 0: (1, 0) in Q11
    w(pb, kPredScale, DEMO_SND_TONE_HEADER);
    w(pb, kHistory, uint16_t(demo_sound_tone(DEMO_SND_TONE_FRAMES * 14 - 1)));
    demo_pb_pair(pb, kRatio, ratio);
    w(pb, kLoopPredScale, DEMO_SND_TONE_HEADER);
    w(pb, kLoopHistory, uint16_t(loop_history));
}

}  // namespace

// The samples and the three voices: the tone looped to main and aux A, the
// click (the tone once through at half speed) to main, and the effect, 16-bit
// PCM, to main and Remote 1's speaker, waiting to be started.
void demo_wii_sound_make(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    for (ctx.gpr[3] = 0; ctx.gpr[3] < 3 * DEMO_WII_PB_SIZE; ctx.gpr[3] += 4) demo_w32(DEMO_WII_PB_TONE + ctx.gpr[3], 0);
    for (ctx.gpr[3] = 0; ctx.gpr[3] < 12 * 6; ctx.gpr[3] += 2) demo_w16(DEMO_WII_SND_ZERO_BUSES + ctx.gpr[3], 0);
    demo_bl(ctx, A_wii_sound_make + 0x40, demo_sound_samples);
    const int32_t h = int32_t(ctx.gpr[3]);
    adpcm_voice(DEMO_WII_PB_TONE, DEMO_WII_PB_CLICK, kToMain | kToAuxA, 0x5000, true, 0x10000, h);
    adpcm_voice(DEMO_WII_PB_CLICK, DEMO_WII_PB_EFFECT, kToMain, 0x3000, false, 0x8000, h);

    const uint32_t pb = DEMO_WII_PB_EFFECT, first = demo_physical(DEMO_SND_EFFECT) / 2;
    w(pb, kSrc, 1);  // linear
    demo_pb_pair(pb, kMixer, kToMain);
    w(pb, kMainL, 0x4000);
    w(pb, kMainR, 0x4000);
    w(pb, kEnvelope, 0x7FFF);
    w(pb, kFormat, kPcm16);
    demo_pb_pair(pb, kEndAddress, first + DEMO_SND_EFFECT_SAMPLES - 1);
    demo_pb_pair(pb, kCurrent, first);
    w(pb, kGain, 0x0800);
    demo_pb_pair(pb, kRatio, 0x10000);
    w(pb, kRemote, 1);
    w(pb, kRemoteMixer, 0x0001);  // Remote 1, no ramp
    w(pb, kRemoteVolume, 0x7FFF);
    ctx.gpr[3] = 0;
    demo_leave(ctx, 0x10);
}

// One Wii AX frame into the output block of its parity.
void demo_wii_sound_frame(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = demo_r32(DEMO_G_SOUND_FRAMES);
    ctx.gpr[30] = DEMO_WII_SND_OUT + DEMO_WII_SND_BLOCK * (ctx.gpr[31] & 1);
    if (ctx.gpr[31] == DEMO_WII_SOUND_EFFECT_FRAME) w(DEMO_WII_PB_EFFECT, kRunning, 1);

    DemoAxList l(DEMO_WII_SND_LIST);
    l.word(0), l.address(DEMO_WII_SND_ZERO_BUSES);
    l.word(4), l.address(DEMO_WII_PB_TONE);
    l.word(5), l.address(DEMO_WII_SND_AUX), l.address(DEMO_WII_SND_AUX), l.word(kUnity);
    l.word(13), l.address(DEMO_WII_SND_REMOTE);
    for (int remote = 1; remote < 4; ++remote) l.word(0), l.word(0);
    l.word(11), l.word(kUnity), l.word(1), l.address(DEMO_WII_SND_SURROUND), l.address(ctx.gpr[30]);
    l.word(14);
    demo_sound_send(ctx, l, ctx.gpr[30]);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

void demo_stage_wii_sound(PPCContext& ctx) {
    if (!demo_sound_wanted()) return;
    demo_enter(ctx, 0x10);
    demo_w32(DEMO_G_SOUND_WII, 1);
    demo_bl(ctx, A_stage_wii_sound + 0x14, demo_sound_boot);
    demo_bl(ctx, A_stage_wii_sound + 0x18, demo_wii_sound_make);
    ctx.gpr[3] = A_wii_sound_frame, ctx.gpr[4] = DEMO_WII_SND_BLOCK, ctx.gpr[5] = DEMO_WII_SOUND_FRAMES;
    demo_bl(ctx, A_stage_wii_sound + 0x28, demo_sound_play);
    demo_leave(ctx, 0x10);
}
