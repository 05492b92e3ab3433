// The controllers: the four ports read through single read-state commands
// (the video stage) or through the field poll's input buffers (the scene),
// each change printed as "demo: pad PORT WORD0 WORD1"; port 0 steers the
// scene and B runs a port's motor.
#include <cstdlib>
#include <cstring>

#include "demo/demo_gx.h"

namespace {

constexpr uint32_t SI = 0xCD006400;
constexpr uint32_t SI_POLL = SI + 0x30, SI_COMCSR = SI + 0x34, SI_SR = SI + 0x38, SI_IOBUF = SI + 0x80;
constexpr uint32_t si_outbuf(uint32_t c) { return SI + 12 * c; }
constexpr uint32_t si_inbufh(uint32_t c) { return SI + 12 * c + 4; }
constexpr uint32_t si_inbufl(uint32_t c) { return SI + 12 * c + 8; }
constexpr uint32_t COMCSR_TC = 0x80000000, COMCSR_ERROR = 0x20000000, COMCSR_START = 1;
constexpr uint32_t SR_RDST0 = 0x20000000, SR_NOREP0 = 0x08000000, SR_ERRORS0 = 0x0F000000;
// Read state with analog mode 3 and the motor off; three bytes out, eight back.
constexpr uint32_t CMD_READ_STATE = 0x40030000, CMD_OUT = 3 << 16, CMD_IN = 8 << 8;
// A port's output buffer while polled: the same command, its low bits the motor.
constexpr uint32_t OUT_POLL = 0x00400300, MOTOR_ON = 1, MOTOR_STOP = 2;
// Poll all four ports at every field.
constexpr uint32_t POLL_ALL = 0x000000F0;
// What an empty port leaves in its buffer.
constexpr uint32_t NO_PAD = 0x80000000;

constexpr uint32_t PAD_A = 0x0100, PAD_B = 0x0200, PAD_START = 0x1000;

uint32_t buttons(uint32_t word0) { return word0 >> 16 & 0x1FFF; }
// A stick or trigger byte as -1..+1 (sticks) around its rest at 128.
float stick(uint32_t byte) { return (float(byte & 0xFF) - 128.0f) / 100.0f; }
float clamp(float v, float limit) { return v < -limit ? -limit : v > limit ? limit : v; }

}  // namespace

// PLUMBROOK_DEMO_PLAY=1: the scene goes on until the runtime ends the run, for a player.
bool demo_play_request() {
    static const bool play = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_PLAY");
        return v && std::strcmp(v, "1") == 0;
    }();
    return play;
}

// From now on the hardware polls every port at each field.
void demo_pads_init(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    for (uint32_t c = 0; c < 4; ++c) ppc_io_write(si_outbuf(c), OUT_POLL | MOTOR_STOP, 4);
    demo_w32(DEMO_G_PAD_RUMBLE, 0);
    ppc_io_write(SI_POLL, POLL_ALL, 4);
    demo_leave(ctx, 0x10);
}

// Each port in turn through one read-state command: the command in the I/O
// buffer, the transfer started, its completion awaited and acknowledged.
void demo_pads_command(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < 4; ++ctx.gpr[31]) {
        ppc_io_write(SI_IOBUF, CMD_READ_STATE, 4);
        ppc_io_write(SI_COMCSR, CMD_OUT | CMD_IN | ctx.gpr[31] << 1 | COMCSR_START, 4);
        while (!(ppc_io_read(SI_COMCSR, 4) & COMCSR_TC)) demo_poll(ctx);
        ctx.gpr[3] = ctx.gpr[31];
        if (ppc_io_read(SI_COMCSR, 4) & COMCSR_ERROR) {
            ppc_io_write(SI_SR, SR_ERRORS0 >> 8 * ctx.gpr[31], 4);
            ctx.gpr[4] = NO_PAD;
            ctx.gpr[5] = 0;
        } else {
            ctx.gpr[4] = ppc_io_read(SI_IOBUF, 4);
            ctx.gpr[5] = ppc_io_read(SI_IOBUF + 4, 4);
        }
        ppc_io_write(SI_COMCSR, COMCSR_TC, 4);
        demo_bl(ctx, A_pads_command + 0x6C, demo_pads_take);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// After a field: each port's input buffer when the poll left new data, its
// empty mark when nothing answered; then port 0 steers the scene.
void demo_pads_read(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    for (ctx.gpr[31] = 0; ctx.gpr[31] < 4; ++ctx.gpr[31]) {
        const uint32_t status = ppc_io_read(SI_SR, 4);
        ctx.gpr[3] = ctx.gpr[31];
        if (status & SR_RDST0 >> 8 * ctx.gpr[31]) {
            ctx.gpr[4] = ppc_io_read(si_inbufh(ctx.gpr[31]), 4);  // takes the new-data bit
            ctx.gpr[5] = ppc_io_read(si_inbufl(ctx.gpr[31]), 4);
        } else if (status & SR_NOREP0 >> 8 * ctx.gpr[31]) {
            ppc_io_write(SI_SR, SR_ERRORS0 >> 8 * ctx.gpr[31], 4);
            ctx.gpr[4] = NO_PAD;
            ctx.gpr[5] = 0;
        } else {
            continue;
        }
        demo_bl(ctx, A_pads_read + 0x5C, demo_pads_take);
    }
    demo_bl(ctx, A_pads_read + 0x68, demo_pads_apply);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = port, r4 and r5 = its two words. A change from the last read is
// printed (the first read only sets the mark); port 0's A and Start count
// when pressed; B runs the port's motor while held.
void demo_pads_take(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 29, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[4];
    ctx.gpr[29] = ctx.gpr[5];
    const uint32_t at = DEMO_G_PAD_WORDS + 8 * ctx.gpr[31];
    const uint32_t old0 = demo_r32(at), old1 = demo_r32(at + 4);
    const bool seen = demo_r32(DEMO_G_PAD_SEEN) >> ctx.gpr[31] & 1;
    if (seen && (old0 != ctx.gpr[30] || old1 != ctx.gpr[29])) demo_bl(ctx, A_pads_take + 0x3C, demo_print_pad);
    demo_w32(at, ctx.gpr[30]);
    demo_w32(at + 4, ctx.gpr[29]);
    demo_w32(DEMO_G_PAD_SEEN, demo_r32(DEMO_G_PAD_SEEN) | 1u << ctx.gpr[31]);

    const bool answered = !(ctx.gpr[30] & NO_PAD);
    const uint32_t now = answered ? buttons(ctx.gpr[30]) : 0;
    const uint32_t pressed = seen && !(old0 & NO_PAD) ? now & ~buttons(old0) : now;
    if (ctx.gpr[31] == 0 && seen) {
        if (pressed & PAD_A) demo_w32(DEMO_G_PAD_VARIANT, (demo_r32(DEMO_G_PAD_VARIANT) + 1) % 3);
        if (pressed & PAD_START) demo_w32(DEMO_G_PAD_PAUSED, demo_r32(DEMO_G_PAD_PAUSED) ^ 1);
    }
    const uint32_t motors = demo_r32(DEMO_G_PAD_RUMBLE), bit = 1u << ctx.gpr[31];
    const bool want = (now & PAD_B) != 0;
    if (want != ((motors & bit) != 0)) {
        ppc_io_write(si_outbuf(ctx.gpr[31]), OUT_POLL | (want ? MOTOR_ON : MOTOR_STOP), 4);
        demo_w32(DEMO_G_PAD_RUMBLE, want ? motors | bit : motors & ~bit);
    }
    demo_restore_gprs(ctx, 29, 0x14);
    demo_leave(ctx, 0x20);
}

// Once a frame, from port 0: the main stick moves the object, the C stick
// turns the camera, the larger trigger dims the light, and while paused the
// animation holds.
void demo_pads_apply(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    const uint32_t w0 = demo_r32(DEMO_G_PAD_WORDS), w1 = demo_r32(DEMO_G_PAD_WORDS + 4);
    if (!(w0 & NO_PAD) && (demo_r32(DEMO_G_PAD_SEEN) & 1)) {
        demo_wf(DEMO_G_PAD_OBJECT_X, clamp(demo_rf(DEMO_G_PAD_OBJECT_X) + 0.05f * stick(w0 >> 8), 2.0f));
        demo_wf(DEMO_G_PAD_OBJECT_Y, clamp(demo_rf(DEMO_G_PAD_OBJECT_Y) + 0.05f * stick(w0), 1.5f));
        demo_wf(DEMO_G_PAD_CAMERA, demo_rf(DEMO_G_PAD_CAMERA) + 0.03f * stick(w1 >> 24));
        const uint32_t l = w1 >> 8 & 0xFF, r = w1 & 0xFF;
        demo_w32(DEMO_G_PAD_DIM, l > r ? l : r);
    }
    if (demo_r32(DEMO_G_PAD_PAUSED)) demo_w32(DEMO_G_PAD_HELD_FRAMES, demo_r32(DEMO_G_PAD_HELD_FRAMES) + 1);
    demo_leave(ctx, 0x10);
}

// "demo: pad P WORD0 WORD1" from r31 (port), r30 and r29 (the words) of the caller.
void demo_print_pad(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::pad);
    demo_bl(ctx, A_print_pad + 0x14, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_print_pad + 0x1C, demo_append_number);
    const uint32_t words[] = {ctx.gpr[30], ctx.gpr[29]};
    for (uint32_t w : words) {
        ctx.gpr[4] = demo_str(DemoStr::space);
        demo_bl(ctx, A_print_pad + 0x28, demo_append_text);
        ctx.gpr[4] = w;
        demo_bl(ctx, A_print_pad + 0x30, demo_append_hex);
    }
    ctx.gpr[4] = demo_str(DemoStr::newline);
    demo_bl(ctx, A_print_pad + 0x3C, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_print_pad + 0x48, demo_OSReport);
    demo_leave(ctx, 0x10);
}
