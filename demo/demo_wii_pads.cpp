// The Wii's controllers: the SDK's Remote library as the title calls it (the
// runtime replaces every one of these functions on a Wii), and two stages.
// The first plays a Nunchuk game: it registers its connect and extension
// callbacks, lets fields pass until the connection is announced, probes the
// channel, and reads channel 0 through KPAD at every field, printing what
// changed ("demo: kpad ..."), its motor running for the first half second.
// The second plays a Classic Controller game and reads the Classic
// Controller's part the same way. Home ends a reading early.
#include <cmath>

#include "demo/demo_gx.h"
#include "demo/demo_line.h"

// ---- The library's own bodies: what a Wii without the runtime's hooks answers ----

void demo_KPADInit(PPCContext&) {}
// r3 = channel, r4 = statuses, r5 = how many: how many were read.
void demo_KPADRead(PPCContext& ctx) { ctx.gpr[3] = 0; }
// r3 = channel, r4 = callback: the previous callback.
void demo_KPADSetConnectCallback(PPCContext& ctx) { ctx.gpr[3] = 0; }
void demo_WPADSetConnectCallback(PPCContext& ctx) { ctx.gpr[3] = 0; }
void demo_WPADSetExtensionCallback(PPCContext& ctx) { ctx.gpr[3] = 0; }
// r3 = channel, r4 = where the device type goes: nothing there.
void demo_WPADProbe(PPCContext& ctx) {
    if (ctx.gpr[4]) demo_w32(ctx.gpr[4], 253);
    ctx.gpr[3] = uint32_t(-1);
}
void demo_WPADControlMotor(PPCContext&) {}
void demo_WPADEnableMotor(PPCContext&) {}
// r3 = 0 a plain Remote, 1 a Nunchuk game, 2 a Classic Controller game: the
// hosted game's layer takes it.
void demo_fk_wii_controllers(PPCContext&) {}

// ---- Callbacks ----

// r3 = channel, r4 = 0 connected, -1 disconnected.
void demo_wii_connect(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    if (ctx.gpr[31] < 4) {
        const uint32_t bit = 1u << ctx.gpr[31], was = demo_r32(DEMO_G_WII_CONNECTED);
        demo_w32(DEMO_G_WII_CONNECTED, ctx.gpr[30] == 0 ? was | bit : was & ~bit);
    }
    DemoLine line{ctx, A_wii_connect + 0x30};
    line.start(DemoStr::wii_connect);
    line.number(int32_t(ctx.gpr[31]));
    line.text(DemoStr::wii_result);
    line.number(int32_t(ctx.gpr[30]));
    line.end();
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// r3 = channel, r4 = the device type attached.
void demo_wii_extension(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    if (ctx.gpr[31] < 4) demo_w32(DEMO_G_WII_EXTENDED, demo_r32(DEMO_G_WII_EXTENDED) | 1u << ctx.gpr[31]);
    DemoLine line{ctx, A_wii_extension + 0x30};
    line.start(DemoStr::wii_extension);
    line.number(int32_t(ctx.gpr[31]));
    line.text(DemoStr::wii_type);
    line.number(int32_t(ctx.gpr[30]));
    line.end();
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// ---- Reading ----

namespace {

int32_t hundredths(uint32_t at) { return int32_t(std::lround(demo_rf(at) * 100.0f)); }
bool moved(uint32_t at) { return hundredths(DEMO_WII_KPAD + at) != hundredths(DEMO_WII_KPAD_LAST + at); }
constexpr uint32_t kDeviceType = 0x5C;
constexpr uint8_t kNunchuk = 1, kClassic = 2;
constexpr uint8_t kPointerValid = 2;

}  // namespace

// What changed in the status just read since the last one: its buttons, the
// Nunchuk's stick, shaking, the pointer, the Classic Controller's buttons,
// sticks and triggers; the status is kept for the next time. Returns whether
// Home was pressed (the Remote's or the Classic Controller's).
void demo_kpad_print(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    const uint32_t now = DEMO_WII_KPAD, last = DEMO_WII_KPAD_LAST;
    const uint8_t type = demo_r8(now + kDeviceType);
    DemoLine line{ctx, A_kpad_print + 0x100};
    if (demo_r32(now + DEMO_KPAD_TRIGGER) || demo_r32(now + DEMO_KPAD_RELEASE)) {
        line.start(DemoStr::kpad);
        line.text(DemoStr::kpad_hold);
        line.hex(demo_r32(now + DEMO_KPAD_HOLD));
        line.text(DemoStr::kpad_trigger);
        line.hex(demo_r32(now + DEMO_KPAD_TRIGGER));
        line.text(DemoStr::kpad_release);
        line.hex(demo_r32(now + DEMO_KPAD_RELEASE));
        line.end();
    }
    if (type == kNunchuk && (moved(DEMO_KPAD_NUNCHUK_X) || moved(DEMO_KPAD_NUNCHUK_Y))) {
        line.start(DemoStr::kpad);
        line.text(DemoStr::kpad_stick);
        line.number(hundredths(now + DEMO_KPAD_NUNCHUK_X));
        line.text(DemoStr::space);
        line.number(hundredths(now + DEMO_KPAD_NUNCHUK_Y));
        line.end();
    }
    const bool shaking = demo_r32(now + DEMO_KPAD_ACC_X) != 0, was_shaking = demo_r32(last + DEMO_KPAD_ACC_X) != 0;
    if (shaking != was_shaking) {
        line.start(DemoStr::kpad);
        line.text(shaking ? DemoStr::kpad_shake : DemoStr::kpad_still);
        line.end();
    }
    const bool pointing = demo_r8(now + DEMO_KPAD_POINTER_VALID) == kPointerValid,
               was_pointing = demo_r8(last + DEMO_KPAD_POINTER_VALID) == kPointerValid;
    if (pointing && (!was_pointing || moved(DEMO_KPAD_POINTER_X) || moved(DEMO_KPAD_POINTER_Y))) {
        line.start(DemoStr::kpad);
        line.text(DemoStr::kpad_pointer);
        line.number(hundredths(now + DEMO_KPAD_POINTER_X));
        line.text(DemoStr::space);
        line.number(hundredths(now + DEMO_KPAD_POINTER_Y));
        line.end();
    } else if (!pointing && was_pointing) {
        line.start(DemoStr::kpad);
        line.text(DemoStr::kpad_pointer_off);
        line.end();
    }
    if (type == kClassic) {
        if (demo_r32(now + DEMO_KPAD_CC_TRIGGER) || demo_r32(now + DEMO_KPAD_CC_RELEASE)) {
            line.start(DemoStr::kpad);
            line.text(DemoStr::kpad_classic);
            line.text(DemoStr::kpad_hold);
            line.hex(demo_r32(now + DEMO_KPAD_CC_HOLD));
            line.text(DemoStr::kpad_trigger);
            line.hex(demo_r32(now + DEMO_KPAD_CC_TRIGGER));
            line.text(DemoStr::kpad_release);
            line.hex(demo_r32(now + DEMO_KPAD_CC_RELEASE));
            line.end();
        }
        static constexpr uint32_t kAnalog[] = {DEMO_KPAD_CC_LEFT_X,  DEMO_KPAD_CC_LEFT_Y,    DEMO_KPAD_CC_RIGHT_X,
                                               DEMO_KPAD_CC_RIGHT_Y, DEMO_KPAD_CC_TRIGGER_L, DEMO_KPAD_CC_TRIGGER_R};
        bool any = false;
        for (uint32_t at : kAnalog) any = any || moved(at);
        if (any) {
            line.start(DemoStr::kpad);
            line.text(DemoStr::kpad_sticks);
            for (uint32_t i = 0; i < 6; ++i) {
                if (i == 4) line.text(DemoStr::kpad_triggers);
                else if (i) line.text(DemoStr::space);
                line.number(hundredths(now + kAnalog[i]));
            }
            line.end();
        }
    }
    const bool home = (demo_r32(now + DEMO_KPAD_TRIGGER) & DEMO_WII_HOME) ||
                      (type == kClassic && (demo_r32(now + DEMO_KPAD_CC_TRIGGER) & DEMO_WII_CC_HOME));
    for (uint32_t i = 0; i < DEMO_WII_KPAD_SIZE; i += 4) demo_w32(last + i, demo_r32(now + i));
    ctx.gpr[3] = home;
    demo_leave(ctx, 0x10);
}

// r3 = the field of the reading, from 0. Channel 0 read through KPAD and its
// changes printed; the motor starts at field 0 and stops at
// DEMO_WII_MOTOR_FIELDS or at Home. Returns whether Home was pressed.
void demo_wii_read(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[3] = 0;
    ctx.gpr[4] = DEMO_WII_KPAD;
    ctx.gpr[5] = 1;
    demo_bl(ctx, A_wii_read + 0x24, g_slot_KPADRead);
    ctx.gpr[30] = 0;
    if (int32_t(ctx.gpr[3]) >= 1) {
        demo_bl(ctx, A_wii_read + 0x30, demo_kpad_print);
        ctx.gpr[30] = ctx.gpr[3];
    }
    if (ctx.gpr[31] == 0) {
        ctx.gpr[3] = 0;
        ctx.gpr[4] = 1;
        demo_bl(ctx, A_wii_read + 0x40, g_slot_WPADControlMotor);
        demo_w32(DEMO_G_PAD_RUMBLE, 1);
        DemoLine{ctx, A_wii_read + 0x44}.report(DemoStr::wii_motor_on);
    }
    if ((demo_r32(DEMO_G_PAD_RUMBLE) & 1) && (ctx.gpr[31] >= DEMO_WII_MOTOR_FIELDS || ctx.gpr[30])) {
        ctx.gpr[3] = 0;
        ctx.gpr[4] = 0;
        demo_bl(ctx, A_wii_read + 0x70, g_slot_WPADControlMotor);
        demo_w32(DEMO_G_PAD_RUMBLE, 0);
        DemoLine{ctx, A_wii_read + 0x74}.report(DemoStr::wii_motor_off);
    }
    ctx.gpr[3] = ctx.gpr[30];
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}

// Fields pass until channel 0's connection has been announced, for
// DEMO_WII_CONNECT_FIELDS at most. Returns whether it was; else says so.
void demo_wii_wait_connect(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < DEMO_WII_CONNECT_FIELDS; ++ctx.gpr[31]) {
        if (demo_r32(DEMO_G_WII_CONNECTED) & 1) break;
        demo_bl(ctx, A_wii_wait_connect + 0x28, demo_wait_retrace);
    }
    ctx.gpr[3] = demo_r32(DEMO_G_WII_CONNECTED) & 1;
    if (!ctx.gpr[3]) DemoLine{ctx, A_wii_wait_connect + 0x30}.report(DemoStr::wii_nothing);
    ctx.gpr[3] = demo_r32(DEMO_G_WII_CONNECTED) & 1;
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

namespace {

// Reads channel 0 at every field for at most `fields` fields, or until Home.
void read_fields(PPCContext& ctx, uint32_t at, uint32_t fields) {
    for (uint32_t i = 0; i < DEMO_WII_KPAD_SIZE; i += 4) demo_w32(DEMO_WII_KPAD_LAST + i, 0);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < fields; ++ctx.gpr[31]) {
        demo_bl(ctx, at, demo_wait_retrace);
        ctx.gpr[3] = ctx.gpr[31];
        demo_bl(ctx, at + 8, demo_wii_read);
        if (ctx.gpr[3]) break;
    }
}

}  // namespace

void demo_stage_wii_remote(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    DemoLine{ctx, A_stage_wii_remote + 0x10}.report(DemoStr::wii_nunchuk);
    ctx.gpr[3] = DEMO_WII_NUNCHUK_GAME;
    demo_bl(ctx, A_stage_wii_remote + 0x38, g_slot_fk_wii_controllers);
    demo_bl(ctx, A_stage_wii_remote + 0x3C, g_slot_KPADInit);
    ctx.gpr[3] = 1;
    demo_bl(ctx, A_stage_wii_remote + 0x44, g_slot_WPADEnableMotor);
    // The fields pace the reading, as a game's frames do.
    ctx.gpr[3] = DEMO_VI_MODE_NTSC;
    demo_bl(ctx, A_stage_wii_remote + 0x4C, demo_vi_setup);
    demo_w32(DEMO_G_WII_CONNECTED, 0);
    demo_w32(DEMO_G_WII_EXTENDED, 0);
    demo_w32(DEMO_G_PAD_RUMBLE, 0);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = A_wii_connect;
    demo_bl(ctx, A_stage_wii_remote + 0x64, g_slot_KPADSetConnectCallback);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = A_wii_extension;
    demo_bl(ctx, A_stage_wii_remote + 0x70, g_slot_WPADSetExtensionCallback);
    demo_bl(ctx, A_stage_wii_remote + 0x74, demo_wii_wait_connect);
    if (ctx.gpr[3]) {
        ctx.gpr[3] = 0;
        ctx.gpr[4] = DEMO_WII_PROBE;
        demo_bl(ctx, A_stage_wii_remote + 0x80, g_slot_WPADProbe);
        const int32_t probed = int32_t(ctx.gpr[3]);
        DemoLine line{ctx, A_stage_wii_remote + 0x84};
        line.start(DemoStr::wii_probe);
        line.number(probed);
        line.text(DemoStr::wii_type);
        line.number(int32_t(demo_r32(DEMO_WII_PROBE)));
        line.end();
        read_fields(ctx, A_stage_wii_remote + 0xA8, DEMO_WII_REMOTE_FIELDS);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// The connect callback registered anew, so that the connection is announced
// again, now with a Classic Controller attached.
void demo_stage_wii_classic(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    DemoLine{ctx, A_stage_wii_classic + 0x10}.report(DemoStr::wii_classic);
    ctx.gpr[3] = DEMO_WII_CLASSIC_GAME;
    demo_bl(ctx, A_stage_wii_classic + 0x38, g_slot_fk_wii_controllers);
    demo_w32(DEMO_G_WII_CONNECTED, 0);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_stage_wii_classic + 0x48, g_slot_KPADSetConnectCallback);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = A_wii_connect;
    demo_bl(ctx, A_stage_wii_classic + 0x54, g_slot_KPADSetConnectCallback);
    demo_bl(ctx, A_stage_wii_classic + 0x58, demo_wii_wait_connect);
    if (ctx.gpr[3]) read_fields(ctx, A_stage_wii_classic + 0x80, DEMO_WII_CLASSIC_FIELDS);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}
