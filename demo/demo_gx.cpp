// The demo's graphics library, FIFO side: the command FIFO set up behind the
// write-gather pipe, the command writers, and the draw-done handshake with the
// pixel engine's finish interrupt. The writers count what they send.
#include "demo/demo_gx.h"

namespace {

void add(uint32_t counter, uint32_t n) { demo_w32(counter, demo_r32(counter) + n); }

}  // namespace

// The FIFO ring in MEM1 for both the processor and the command processor; the
// command processor reads and is linked to the processor's writes. The pixel
// engine's finish interrupt is enabled with anything pending cleared.
void demo_gx_init(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_wpar_write(demo_phys(DEMO_GX_PIPE));
    ppc_io_write(DEMO_CP_CONTROL, 0, 2);
    ctx.gpr[3] = demo_phys(DEMO_FIFO);
    ctx.gpr[4] = demo_phys(DEMO_FIFO + DEMO_FIFO_SIZE);
    ppc_io_write(DEMO_PI_FIFO_BASE, ctx.gpr[3], 4);
    ppc_io_write(DEMO_PI_FIFO_END, ctx.gpr[4], 4);
    ppc_io_write(DEMO_PI_FIFO_WPTR, ctx.gpr[3], 4);
    ppc_io_write(DEMO_CP_FIFO_BASE_LO, ctx.gpr[3] & 0xFFFF, 2);
    ppc_io_write(DEMO_CP_FIFO_BASE_HI, ctx.gpr[3] >> 16, 2);
    ppc_io_write(DEMO_CP_FIFO_END_LO, (ctx.gpr[4] - 4) & 0xFFFF, 2);
    ppc_io_write(DEMO_CP_FIFO_END_HI, (ctx.gpr[4] - 4) >> 16, 2);
    // Watermarks: three quarters and a quarter full. Their interrupts stay off.
    ppc_io_write(DEMO_CP_FIFO_HIGH_LO, (DEMO_FIFO_SIZE * 3 / 4) & 0xFFFF, 2);
    ppc_io_write(DEMO_CP_FIFO_HIGH_HI, (DEMO_FIFO_SIZE * 3 / 4) >> 16, 2);
    ppc_io_write(DEMO_CP_FIFO_LOW_LO, (DEMO_FIFO_SIZE / 4) & 0xFFFF, 2);
    ppc_io_write(DEMO_CP_FIFO_LOW_HI, (DEMO_FIFO_SIZE / 4) >> 16, 2);
    ppc_io_write(DEMO_CP_CONTROL, DEMO_CP_READ_ENABLE | DEMO_CP_LINK_ENABLE, 2);

    ppc_io_write(DEMO_PE_CONTROL, DEMO_PE_FINISH_ENABLE | DEMO_PE_FINISH_PENDING | DEMO_PE_TOKEN_PENDING, 2);
    demo_w32(DEMO_G_PE_FINISHED, 0);
    ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) | DEMO_PI_PE_FINISH, 4);
    demo_leave(ctx, 0x10);
}

// r3 = register, r4 = value.
void demo_gx_cp(PPCContext& ctx) {
    demo_wgp8(DEMO_GX_LOAD_CP);
    demo_wgp8(ctx.gpr[3]);
    demo_wgp32(ctx.gpr[4]);
}

// r3 = register << 24 | 24-bit value.
void demo_gx_bp(PPCContext& ctx) {
    demo_wgp8(DEMO_GX_LOAD_BP);
    demo_wgp32(ctx.gpr[3]);
}

// r3 = XF address, r4 = word count (1..16), r5 = the words in guest memory.
void demo_gx_xf(PPCContext& ctx) {
    demo_wgp8(DEMO_GX_LOAD_XF);
    demo_wgp32((ctx.gpr[4] - 1) << 16 | ctx.gpr[3]);
    for (ctx.gpr[6] = 0; ctx.gpr[6] < ctx.gpr[4]; ++ctx.gpr[6]) demo_wgp32(demo_r32(ctx.gpr[5] + 4 * ctx.gpr[6]));
}

// r3 = XF address, r4 = value.
void demo_gx_xf_word(PPCContext& ctx) {
    demo_wgp8(DEMO_GX_LOAD_XF);
    demo_wgp32(ctx.gpr[3]);
    demo_wgp32(ctx.gpr[4]);
}

// r3 = opcode (the array it reads), r4 = index into the array,
// r5 = (word count - 1) << 12 | XF address.
void demo_gx_xf_indexed(PPCContext& ctx) {
    demo_wgp8(ctx.gpr[3]);
    demo_wgp16(ctx.gpr[4]);
    demo_wgp16(ctx.gpr[5]);
}

// r3 = primitive | vertex format, r4 = vertex count. The vertices follow.
void demo_gx_begin(PPCContext& ctx) {
    demo_wgp8(ctx.gpr[3]);
    demo_wgp16(ctx.gpr[4]);
    add(DEMO_G_SCENE_DRAWS, 1);
    add(DEMO_G_SCENE_VERTICES, ctx.gpr[4]);
}

// r3 = display list, r4 = its size (a multiple of 32), r5 = the draws in it,
// r6 = their vertices.
void demo_gx_call_list(PPCContext& ctx) {
    demo_wgp8(DEMO_GX_CALL_LIST);
    demo_wgp32(demo_phys(ctx.gpr[3]));
    demo_wgp32(ctx.gpr[4]);
    add(DEMO_G_SCENE_LISTS, 1);
    add(DEMO_G_SCENE_DRAWS, ctx.gpr[5]);
    add(DEMO_G_SCENE_VERTICES, ctx.gpr[6]);
}

// r3 = source corner (x | y << 10), r4 = source size ((w - 1) | (h - 1) << 10),
// r5 = destination, r6 = destination stride in 32-byte units, r7 = the copy
// execute value.
void demo_gx_copy(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[8] = ctx.gpr[7];
    ctx.gpr[7] = ctx.gpr[6];
    ctx.gpr[6] = ctx.gpr[5];
    ctx.gpr[5] = ctx.gpr[4];
    ctx.gpr[4] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_BP_COPY_SRC << 24 | ctx.gpr[4];
    demo_bl(ctx, A_gx_copy + 0x20, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_COPY_SIZE << 24 | ctx.gpr[5];
    demo_bl(ctx, A_gx_copy + 0x28, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_COPY_DEST << 24 | demo_phys(ctx.gpr[6]) >> 5;
    demo_bl(ctx, A_gx_copy + 0x30, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_COPY_STRIDE << 24 | ctx.gpr[7];
    demo_bl(ctx, A_gx_copy + 0x38, demo_gx_bp);
    ctx.gpr[3] = DEMO_BP_COPY_EXECUTE << 24 | ctx.gpr[8];
    demo_bl(ctx, A_gx_copy + 0x40, demo_gx_bp);
    add(DEMO_G_SCENE_COPIES, 1);
    if (ctx.gpr[8] & DEMO_COPY_TO_XFB) add(DEMO_G_SCENE_XFB, 1);
    demo_leave(ctx, 0x10);
}

// Pushes whatever the pipe has gathered on to the FIFO: 32 bytes of no-ops.
void demo_gx_flush(PPCContext&) {
    for (int i = 0; i < 8; ++i) demo_wgp32(0);
}

// Marks the end of the frame's drawing; the pixel engine interrupts when it
// gets there.
void demo_gx_draw_done(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    demo_w32(DEMO_G_PE_FINISHED, 0);
    ctx.gpr[3] = DEMO_BP_DRAW_DONE << 24 | 0x02;
    demo_bl(ctx, A_gx_draw_done + 0x20, demo_gx_bp);
    demo_bl(ctx, A_gx_draw_done + 0x24, demo_gx_flush);
    add(DEMO_G_SCENE_DRAW_DONE, 1);
    demo_leave(ctx, 0x10);
}

// Idles until the finish interrupt of the last draw-done has been taken.
void demo_gx_wait_draw_done(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    for (;;) {
        demo_poll(ctx);
        if (demo_r32(DEMO_G_PE_FINISHED) != 0) break;
        ppc_idle(ctx);
    }
    demo_leave(ctx, 0x10);
}

// The pixel engine's finish interrupt: acknowledged by writing its pending bit
// back with the enables as they are, then marked for the waiting frame.
void demo_gx_finish_handler(PPCContext& ctx) {
    ctx.gpr[3] = ppc_io_read(DEMO_PE_CONTROL, 2);
    ppc_io_write(DEMO_PE_CONTROL, (ctx.gpr[3] & (DEMO_PE_TOKEN_ENABLE | DEMO_PE_FINISH_ENABLE)) | DEMO_PE_FINISH_PENDING, 2);
    demo_w32(DEMO_G_PE_FINISHED, 1);
}
