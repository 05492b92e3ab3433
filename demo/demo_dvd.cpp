// The disc stage: a file found by its path in the file-system table the boot
// left in memory, read through the disc interface into a buffer, and checked.
#include "demo/demo_guest.h"

namespace {

constexpr uint32_t kEntry = 12;  // bytes per table entry
constexpr uint32_t kNotFound = 0xFFFFFFFF;

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

}  // namespace

// r3 = a path such as "data/levels/level1.bin". Returns its entry number in
// the table, or -1. Names compare without regard to case, as on the console.
void demo_fst_find(PPCContext& ctx) {
    uint32_t fst = demo_r32(DEMO_LOW_FST);
    uint32_t count = demo_r32(fst + 8);
    uint32_t names = fst + kEntry * count;
    uint32_t path = ctx.gpr[3];
    uint32_t dir = 0;
    while (demo_r8(path) == '/') ++path;
    for (;;) {
        uint32_t end = path;
        while (demo_r8(end) != 0 && demo_r8(end) != '/') ++end;
        // The directory's children run up to its end index; a subdirectory is
        // skipped whole by jumping to its own end.
        uint32_t last = demo_r32(fst + kEntry * dir + 8);
        if (last > count) last = count;
        uint32_t found = kNotFound;
        for (uint32_t i = dir + 1; i < last;) {
            uint32_t word0 = demo_r32(fst + kEntry * i);
            uint32_t name = names + (word0 & 0xFFFFFF), n = 0;
            while (path + n < end && lower(demo_r8(name + n)) == lower(demo_r8(path + n))) ++n;
            if (path + n == end && demo_r8(name + n) == 0) {
                found = i;
                break;
            }
            uint32_t next = (word0 >> 24) ? demo_r32(fst + kEntry * i + 8) : i + 1;
            i = next > i ? next : i + 1;
        }
        if (found == kNotFound || demo_r8(end) == 0) {
            ctx.gpr[3] = found;
            return;
        }
        if (!(demo_r32(fst + kEntry * found) >> 24)) {  // a file where the path wants a directory
            ctx.gpr[3] = kNotFound;
            return;
        }
        dir = found;
        path = end + 1;
    }
}

// r3 = 32-byte aligned buffer, r4 = length (a multiple of 32), r5 = disc
// offset. Starts the drive's read and idles until its transfer-complete
// interrupt has come.
void demo_di_read(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    demo_w32(DEMO_G_DI_DONE, 0);
    ppc_io_write(DEMO_DI_MAR, ctx.gpr[3] & 0x01FFFFFF, 4);
    ppc_io_write(DEMO_DI_LENGTH, ctx.gpr[4], 4);
    ppc_io_write(DEMO_DI_CMDBUF0, DEMO_DI_CMD_READ, 4);
    ppc_io_write(DEMO_DI_CMDBUF1, ctx.gpr[5] >> 2, 4);
    ppc_io_write(DEMO_DI_CMDBUF2, ctx.gpr[4], 4);
    // A completion left over from before would end the wait at once: clear it.
    ppc_io_write(DEMO_DI_SR, DEMO_DI_SR_TC_MASK | DEMO_DI_SR_TC, 4);
    ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) | DEMO_PI_DI, 4);
    ppc_io_write(DEMO_DI_CR, DEMO_DI_CR_START, 4);
    for (;;) {
        demo_poll(ctx);
        if (demo_r32(DEMO_G_DI_DONE) != 0) break;
        ppc_idle(ctx);
    }
    demo_leave(ctx, 0x10);
}

// r3 = address, r4 = length. Returns the 32-bit FNV-1a hash of the bytes.
void demo_checksum(PPCContext& ctx) {
    uint32_t h = 0x811C9DC5;
    for (uint32_t i = 0; i < ctx.gpr[4]; ++i) h = (h ^ demo_r8(ctx.gpr[3] + i)) * 0x01000193;
    ctx.gpr[3] = h;
}

// The level file: found, read whole into its buffer, and its checksum printed.
void demo_stage_disc(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    ctx.gpr[3] = demo_str(DemoStr::level_path);
    demo_bl(ctx, A_stage_disc + 0x18, demo_fst_find);
    if (ctx.gpr[3] == kNotFound || (demo_r32(demo_r32(DEMO_LOW_FST) + kEntry * ctx.gpr[3]) >> 24)) {
        ctx.gpr[5] = demo_str(DemoStr::no_level);
        demo_bl(ctx, A_stage_disc + 0x30, g_slot_OSFatal);
    }
    ctx.gpr[31] = demo_r32(DEMO_LOW_FST) + kEntry * ctx.gpr[3];  // the file's entry
    ctx.gpr[30] = demo_r32(ctx.gpr[31] + 8);                     // its size
    if (ctx.gpr[30] > DEMO_LEVEL_BUFFER_SIZE) {
        ctx.gpr[5] = demo_str(DemoStr::level_too_big);
        demo_bl(ctx, A_stage_disc + 0x48, g_slot_OSFatal);
    }
    ctx.gpr[3] = DEMO_LEVEL_BUFFER;
    ctx.gpr[4] = (ctx.gpr[30] + 31) & ~31u;
    ctx.gpr[5] = demo_r32(ctx.gpr[31] + 4);
    demo_bl(ctx, A_stage_disc + 0x5C, demo_di_read);
    ctx.gpr[3] = DEMO_LEVEL_BUFFER;
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_stage_disc + 0x68, demo_checksum);
    ctx.gpr[5] = ctx.gpr[3];
    ctx.gpr[4] = ctx.gpr[30];
    // The name as the table gives it: after the entries, at the entry's offset.
    ctx.gpr[3] = demo_r32(DEMO_LOW_FST) + kEntry * demo_r32(demo_r32(DEMO_LOW_FST) + 8) +
                 (demo_r32(ctx.gpr[31]) & 0xFFFFFF);
    demo_bl(ctx, A_stage_disc + 0x7C, demo_print_level);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}
