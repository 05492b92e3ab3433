// The video stage: the video interface programmed for NTSC or PAL
// (PLUMBROOK_DEMO_PAL=1), then a main loop paced by its display interrupt
// that measures the field period on the time base.
#include <cstdlib>
#include <cstring>

#include "demo/demo_guest.h"

namespace {

uint32_t pal_request() {
    static const uint32_t pal = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_PAL");
        return v && std::strcmp(v, "1") == 0 ? DEMO_VI_MODE_PAL : DEMO_VI_MODE_NTSC;
    }();
    return pal;
}

// PLUMBROOK_DEMO_FIELDS=N measures N fields instead and prints each one's period.
uint32_t field_request() {
    static const uint32_t fields = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_FIELDS");
        return v ? uint32_t(std::strtoul(v, nullptr, 10)) : 0u;
    }();
    return fields;
}

// Time-base ticks to nanoseconds: the time base counts at a quarter of the
// bus clock the boot left in low memory.
uint32_t tb_ns(uint64_t ticks) {
    uint64_t bus_hz = demo_r32(DEMO_LOW_BUS_CLOCK);
    if (bus_hz == 0) bus_hz = 162000000;
    return uint32_t(ticks * 4000000000ull / bus_hz);
}

// Locals of demo_stage_video, in its frame.
constexpr uint32_t kFirstTb = 0x08, kLastTb = 0x10, kMinNs = 0x18, kMaxNs = 0x1C;
constexpr uint32_t kVideoFrame = 0x30;

}  // namespace

// r3 = DEMO_VI_MODE_*. Timing from the mode's table, the frame buffer, display
// interrupt 0 once a field, and the display itself enabled last; then the
// processor interface lets the video cause through.
void demo_vi_setup(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[12] = DEMO_VI_MODES + ctx.gpr[3] * DEMO_VI_MODE_SIZE;
    ppc_io_write(DEMO_VI_CLOCK, 0, 2);  // 13.5 MHz
    ppc_io_write(DEMO_VI_VTR, demo_r16(ctx.gpr[12] + DEMO_VIM_VTR), 2);
    ppc_io_write(DEMO_VI_HTR0, demo_r32(ctx.gpr[12] + DEMO_VIM_HTR0), 4);
    ppc_io_write(DEMO_VI_VTO, demo_r32(ctx.gpr[12] + DEMO_VIM_VTO), 4);
    ppc_io_write(DEMO_VI_VTE, demo_r32(ctx.gpr[12] + DEMO_VIM_VTE), 4);
    ctx.gpr[4] = demo_r16(ctx.gpr[12] + DEMO_VIM_PICCONF);
    ppc_io_write(DEMO_VI_PICCONF, ctx.gpr[4], 2);
    // The bottom field starts one line (one stride) below the top field.
    ctx.gpr[5] = (DEMO_XFB & 0x01FFFFFF) >> 5;
    ppc_io_write(DEMO_VI_TFBL, DEMO_VI_FB_PAGES | ctx.gpr[5], 4);
    ppc_io_write(DEMO_VI_BFBL, DEMO_VI_FB_PAGES | (ctx.gpr[5] + ((ctx.gpr[4] >> 8) & 0x7F)), 4);
    ppc_io_write(DEMO_VI_DI0, demo_r32(ctx.gpr[12] + DEMO_VIM_DI0), 4);
    ppc_io_write(DEMO_VI_DCR, demo_r16(ctx.gpr[12] + DEMO_VIM_DCR), 2);
    ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) | DEMO_PI_VI, 4);
    demo_leave(ctx, 0x10);
}

// Idles until the next display interrupt has been counted. Returns the count.
void demo_wait_retrace(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = demo_r32(DEMO_G_RETRACES);
    for (;;) {
        demo_poll(ctx);
        ctx.gpr[3] = demo_r32(DEMO_G_RETRACES);
        if (ctx.gpr[3] != ctx.gpr[31]) break;
        ppc_idle(ctx);
    }
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// The loop starts at a retrace, since the field running when the timing was
// written may still have the old length, and then runs DEMO_RETRACE_FIELDS
// fields, each period measured from one display interrupt to the next.
void demo_stage_video(PPCContext& ctx) {
    demo_enter(ctx, kVideoFrame);
    demo_save_gprs(ctx, 29, 0x24);
    ctx.gpr[3] = pal_request();
    ctx.gpr[3] = demo_str(ctx.gpr[3] == DEMO_VI_MODE_PAL ? DemoStr::video_pal : DemoStr::video_ntsc);
    demo_bl(ctx, A_stage_video + 0x1C, demo_OSReport);
    ctx.gpr[3] = pal_request();
    demo_bl(ctx, A_stage_video + 0x24, demo_vi_setup);

    demo_bl(ctx, A_stage_video + 0x28, demo_wait_retrace);
    ctx.gpr[31] = ctx.gpr[3];  // the first field's count
    ctx.gpr[30] = ctx.gpr[3];  // the last one's
    demo_w64(ctx.gpr[1] + kFirstTb, demo_r64(DEMO_G_RETRACE_TB));
    demo_w64(ctx.gpr[1] + kLastTb, demo_r64(DEMO_G_RETRACE_TB));
    demo_w32(ctx.gpr[1] + kMinNs, 0xFFFFFFFF);
    demo_w32(ctx.gpr[1] + kMaxNs, 0);
    while (ctx.gpr[30] - ctx.gpr[31] < (field_request() ? field_request() : DEMO_RETRACE_FIELDS)) {
        demo_bl(ctx, A_stage_video + 0x50, demo_wait_retrace);
        ctx.gpr[29] = tb_ns((demo_r64(DEMO_G_RETRACE_TB) - demo_r64(ctx.gpr[1] + kLastTb)) /
                            (ctx.gpr[3] - ctx.gpr[30]));
        if (ctx.gpr[29] < demo_r32(ctx.gpr[1] + kMinNs)) demo_w32(ctx.gpr[1] + kMinNs, ctx.gpr[29]);
        if (ctx.gpr[29] > demo_r32(ctx.gpr[1] + kMaxNs)) demo_w32(ctx.gpr[1] + kMaxNs, ctx.gpr[29]);
        ctx.gpr[30] = ctx.gpr[3];
        demo_w64(ctx.gpr[1] + kLastTb, demo_r64(DEMO_G_RETRACE_TB));
        // This stage reads the controllers through single commands.
        demo_bl(ctx, A_stage_video + 0x70, demo_pads_command);
        if (field_request()) {
            ctx.gpr[3] = ctx.gpr[29];
            demo_bl(ctx, A_stage_video + 0x78, demo_print_period);
        }
    }

    ctx.gpr[3] = ctx.gpr[30] - ctx.gpr[31];
    ctx.gpr[4] = tb_ns((demo_r64(ctx.gpr[1] + kLastTb) - demo_r64(ctx.gpr[1] + kFirstTb)) / ctx.gpr[3]);
    ctx.gpr[5] = demo_r32(ctx.gpr[1] + kMinNs);
    ctx.gpr[6] = demo_r32(ctx.gpr[1] + kMaxNs);
    demo_bl(ctx, A_stage_video + 0x94, demo_print_fields);
    // The later stages read them from the field poll.
    demo_bl(ctx, A_stage_video + 0x98, demo_pads_init);
    demo_restore_gprs(ctx, 29, 0x24);
    demo_leave(ctx, kVideoFrame);
}
