// The Wii stage: what a Wii title asks of IOS through the inter-processor
// registers. Each request block is posted, acknowledged and answered one at a
// time; the stage makes, writes, reads back and lists a NAND file in its
// title's data folder, reads the console's language from SYSCONF, reads its
// disc through the disc device, and arms the power-button event, printing
// what each request returned.
#include "demo/demo_line.h"

namespace {

constexpr uint32_t kIpcMessage = 0xCD000000, kIpcControl = 0xCD000004, kIpcReply = 0xCD000008;
// Control: written, bit 0 sends the message, bits 1 and 2 take the
// acknowledgement and the reply; read, bit 1 is an acknowledgement waiting, bit 2 a reply.
constexpr uint32_t kSend = 0x1, kAcknowledged = 0x2, kReplied = 0x4;
constexpr uint32_t kOpen = 1, kClose = 2, kRead = 3, kWrite = 4, kSeek = 5, kIoctl = 6, kIoctlv = 7;
constexpr uint32_t kReadOnly = 1, kReadWrite = 3;
constexpr uint32_t kEntry = 12;  // bytes per file-system table entry

// IOS takes physical addresses.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

void fill_block(uint32_t block, uint32_t command, uint32_t fd, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                uint32_t a3 = 0, uint32_t a4 = 0) {
    const uint32_t words[8] = {command, 0, fd, a0, a1, a2, a3, a4};
    for (uint32_t i = 0; i < 8; ++i) demo_w32(block + 4 * i, words[i]);
    demo_w32(block + DEMO_IOS_BLOCK_DONE, 0);
}

// One {address, length} pair of an ioctlv's table.
void vector(uint32_t index, uint32_t address, uint32_t length) {
    demo_w32(DEMO_IOS_VECTORS + 8 * index, address ? phys(address) : 0);
    demo_w32(DEMO_IOS_VECTORS + 8 * index + 4, length);
}

int32_t result(uint32_t block) { return int32_t(demo_r32(block + 4)); }

}  // namespace

// r3 = request block. Posts it and idles until its reply has come; every
// acknowledgement and reply on the way is taken, the replies marked in their
// blocks. Returns the block's result.
void demo_ios_wait(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    for (;;) {
        demo_poll(ctx);
        const uint32_t control = ppc_io_read(kIpcControl, 4);
        if (control & kAcknowledged) ppc_io_write(kIpcControl, kAcknowledged, 4);
        if (control & kReplied) {
            const uint32_t block = ppc_io_read(kIpcReply, 4) | 0x80000000;
            ppc_io_write(kIpcControl, kReplied, 4);
            demo_w32(block + DEMO_IOS_BLOCK_DONE, 1);
        }
        if (demo_r32(ctx.gpr[31] + DEMO_IOS_BLOCK_DONE) != 0) break;
        ppc_idle(ctx);
    }
    ctx.gpr[3] = demo_r32(ctx.gpr[31] + 4);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = request block, filled. Sends it; with r4 nonzero also waits for its reply
// and returns its result.
void demo_ios_call(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_io_write(kIpcMessage, phys(ctx.gpr[3]), 4);
    ppc_io_write(kIpcControl, kSend, 4);
    if (ctx.gpr[4]) demo_bl(ctx, A_ios_call + 0x2C, demo_ios_wait);
    demo_leave(ctx, 0x10);
}

// r3 = destination, r4 = signed value, in decimal. Returns the end.
void demo_append_signed(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    if (int32_t(ctx.gpr[4]) < 0) {
        demo_w8(ctx.gpr[3], '-');
        ++ctx.gpr[3];
        ctx.gpr[4] = uint32_t(-int32_t(ctx.gpr[4]));
    }
    demo_bl(ctx, A_append_signed + 0x18, demo_append_number);
    demo_leave(ctx, 0x10);
}

namespace {

// The stage's calls, each from its own place in demo_stage_ios.
int32_t call(PPCContext& ctx, uint32_t at, uint32_t block = DEMO_IOS_BLOCK, bool wait = true) {
    ctx.gpr[3] = block;
    ctx.gpr[4] = wait;
    demo_bl(ctx, A_stage_ios + at, demo_ios_call);
    return wait ? int32_t(ctx.gpr[3]) : 0;
}

int32_t ios_open(PPCContext& ctx, uint32_t at, uint32_t path, uint32_t mode) {
    fill_block(DEMO_IOS_BLOCK, kOpen, 0, phys(path), mode);
    int32_t fd = call(ctx, at);
    if (fd < 0) {
        ctx.gpr[5] = demo_str(DemoStr::ios_refused);
        demo_bl(ctx, A_stage_ios + 0xF0, g_slot_OSFatal);
    }
    return fd;
}

int32_t ios_ioctl(PPCContext& ctx, uint32_t at, int32_t fd, uint32_t request, uint32_t in, uint32_t in_length,
              uint32_t out, uint32_t out_length) {
    fill_block(DEMO_IOS_BLOCK, kIoctl, uint32_t(fd), request, in ? phys(in) : 0, in_length, out ? phys(out) : 0,
               out_length);
    return call(ctx, at);
}

// The vectors are set beforehand: inputs first, then the in/out ones.
int32_t ios_ioctlv(PPCContext& ctx, uint32_t at, int32_t fd, uint32_t request, uint32_t inputs, uint32_t in_outs) {
    fill_block(DEMO_IOS_BLOCK, kIoctlv, uint32_t(fd), request, inputs, in_outs, phys(DEMO_IOS_VECTORS));
    return call(ctx, at);
}

int32_t ios_simple(PPCContext& ctx, uint32_t at, uint32_t command, int32_t fd, uint32_t a0 = 0, uint32_t a1 = 0) {
    fill_block(DEMO_IOS_BLOCK, command, uint32_t(fd), a0, a1);
    return call(ctx, at);
}

// Lines: "demo: ios " and the pieces, put together at DEMO_LINE.
void start_line(PPCContext& ctx) { DemoLine{ctx, A_stage_ios + 0xB0}.start(DemoStr::ios); }
void text(PPCContext& ctx, uint32_t s) { DemoLine{ctx, A_stage_ios + 0xB0}.text(s); }
void text(PPCContext& ctx, DemoStr s) { text(ctx, demo_str(s)); }
void number(PPCContext& ctx, int32_t v) { DemoLine{ctx, A_stage_ios + 0xB0}.number(v); }
void hex(PPCContext& ctx, uint32_t v) { DemoLine{ctx, A_stage_ios + 0xB0}.hex(v); }
void end_line(PPCContext& ctx) { DemoLine{ctx, A_stage_ios + 0xB0}.end(); }

// The one-byte value of a SYSCONF item in a file read whole, or -1.
int32_t sysconf_byte(uint32_t file, DemoStr name) {
    const uint32_t wanted = demo_str(name), length = demo_strlen(name);
    const uint32_t count = demo_r16(file + 4);
    for (uint32_t i = 0; i < count && 6 + 2 * i + 2 <= DEMO_IOS_BUFFER_SIZE; ++i) {
        const uint32_t at = demo_r16(file + 6 + 2 * i);
        if (at + 2 + length > DEMO_IOS_BUFFER_SIZE || (demo_r8(file + at) & 0x1F) + 1u != length) continue;
        uint32_t n = 0;
        while (n < length && demo_r8(file + at + 1 + n) == demo_r8(wanted + n)) ++n;
        if (n == length) return demo_r8(file + at + 1 + length);
    }
    return -1;
}

}  // namespace

void demo_stage_ios(PPCContext& ctx) {
    demo_enter(ctx, 0x10);

    // The title, and its data folder on the NAND.
    const int32_t es = ios_open(ctx, 0x14, demo_str(DemoStr::dev_es), 0);
    vector(0, DEMO_IOS_OUT, 8);
    const int32_t title = ios_ioctlv(ctx, 0x1C, es, 13, 0, 1);
    start_line(ctx);
    text(ctx, DemoStr::es_title);
    hex(ctx, demo_r32(DEMO_IOS_OUT));
    text(ctx, DemoStr::space);
    hex(ctx, demo_r32(DEMO_IOS_OUT + 4));
    text(ctx, DemoStr::arrow);
    number(ctx, title);
    end_line(ctx);
    demo_w32(DEMO_IOS_IN, demo_r32(DEMO_IOS_OUT));
    demo_w32(DEMO_IOS_IN + 4, demo_r32(DEMO_IOS_OUT + 4));
    vector(0, DEMO_IOS_IN, 8);
    vector(1, DEMO_IOS_PATH, 0x40);
    const int32_t data = ios_ioctlv(ctx, 0x24, es, 29, 1, 1);
    start_line(ctx);
    text(ctx, DemoStr::es_data);
    text(ctx, DEMO_IOS_PATH);
    text(ctx, DemoStr::arrow);
    number(ctx, data);
    end_line(ctx);

    // A save file made there anew: deleted (if an earlier run left it), made,
    // written, read back and its length asked.
    ctx.gpr[3] = DEMO_IOS_FILE;
    ctx.gpr[4] = DEMO_IOS_PATH;
    demo_bl(ctx, A_stage_ios + 0x2C, demo_append_text);
    ctx.gpr[4] = demo_str(DemoStr::save_name);
    demo_bl(ctx, A_stage_ios + 0x30, demo_append_text);
    const int32_t fs = ios_open(ctx, 0x34, demo_str(DemoStr::dev_fs), 0);
    ios_ioctl(ctx, 0x38, fs, 7, DEMO_IOS_FILE, 0x40, 0, 0);
    for (uint32_t i = 0; i < 0x4C; i += 4) demo_w32(DEMO_IOS_IN + i, 0);
    ctx.gpr[3] = DEMO_IOS_IN + 6;
    ctx.gpr[4] = DEMO_IOS_FILE;
    demo_bl(ctx, A_stage_ios + 0x3C, demo_append_text);
    const int32_t made = ios_ioctl(ctx, 0x40, fs, 9, DEMO_IOS_IN, 0x4C, 0, 0);
    start_line(ctx);
    text(ctx, DemoStr::nand_make);
    text(ctx, DEMO_IOS_FILE);
    text(ctx, DemoStr::arrow);
    number(ctx, made);
    end_line(ctx);

    const int32_t file = ios_open(ctx, 0x44, DEMO_IOS_FILE, kReadWrite);
    const int32_t wrote =
        ios_simple(ctx, 0x48, kWrite, file, phys(demo_str(DemoStr::save_text)), demo_strlen(DemoStr::save_text));
    ios_simple(ctx, 0x4C, kSeek, file, 0, 0);
    for (uint32_t i = 0; i < 0x40; i += 4) demo_w32(DEMO_IOS_BUFFER + i, 0);
    const int32_t read = ios_simple(ctx, 0x50, kRead, file, phys(DEMO_IOS_BUFFER), 0x3F);
    ios_ioctl(ctx, 0x54, file, 11, 0, 0, DEMO_IOS_OUT, 8);
    ios_simple(ctx, 0x58, kClose, file);
    start_line(ctx);
    text(ctx, DemoStr::nand_wrote);
    number(ctx, wrote);
    text(ctx, DemoStr::nand_read);
    number(ctx, read);
    text(ctx, DemoStr::nand_length);
    number(ctx, int32_t(demo_r32(DEMO_IOS_OUT)));
    text(ctx, DemoStr::nand_at);
    number(ctx, int32_t(demo_r32(DEMO_IOS_OUT + 4)));
    text(ctx, DemoStr::colon);
    text(ctx, DEMO_IOS_BUFFER);
    end_line(ctx);

    // The data folder listed: its count alone, then up to eight names.
    vector(0, DEMO_IOS_PATH, 0x40);
    vector(1, DEMO_IOS_OUT, 4);
    ios_ioctlv(ctx, 0x5C, fs, 4, 1, 1);
    demo_w32(DEMO_IOS_IN, 8);
    vector(0, DEMO_IOS_PATH, 0x40);
    vector(1, DEMO_IOS_IN, 4);
    vector(2, DEMO_IOS_NAMES, 0x100);
    vector(3, DEMO_IOS_OUT + 4, 4);
    const int32_t listed = ios_ioctlv(ctx, 0x60, fs, 4, 2, 2);
    start_line(ctx);
    text(ctx, DemoStr::nand_list);
    number(ctx, int32_t(demo_r32(DEMO_IOS_OUT)));
    text(ctx, DemoStr::colon);
    uint32_t name = DEMO_IOS_NAMES;
    for (uint32_t i = 0, n = demo_r32(DEMO_IOS_OUT + 4); i < n && i < 8; ++i) {
        if (i) text(ctx, DemoStr::comma);
        text(ctx, name);
        while (demo_r8(name) != 0) ++name;
        ++name;
    }
    text(ctx, DemoStr::arrow);
    number(ctx, listed);
    end_line(ctx);
    ios_simple(ctx, 0x64, kClose, fs);

    // The console's language, from SYSCONF as the title reads it.
    const int32_t sysconf = ios_open(ctx, 0x68, demo_str(DemoStr::sysconf_path), kReadOnly);
    const int32_t got = ios_simple(ctx, 0x6C, kRead, sysconf, phys(DEMO_IOS_BUFFER), DEMO_IOS_BUFFER_SIZE);
    ios_simple(ctx, 0x70, kClose, sysconf);
    start_line(ctx);
    text(ctx, DemoStr::sysconf);
    number(ctx, got);
    text(ctx, DemoStr::sysconf_language);
    number(ctx, sysconf_byte(DEMO_IOS_BUFFER, DemoStr::ipl_lng));
    end_line(ctx);

    // The disc through the disc device: its header's game code, then the level file.
    const int32_t di = ios_open(ctx, 0x74, demo_str(DemoStr::dev_di), 0);
    demo_w32(DEMO_IOS_IN, 0x70000000);
    const int32_t id = ios_ioctl(ctx, 0x78, di, 0x70, DEMO_IOS_IN, 0x20, DEMO_IOS_OUT, 0x20);
    demo_w8(DEMO_IOS_OUT + 6, 0);
    start_line(ctx);
    text(ctx, DemoStr::di_id);
    text(ctx, DEMO_IOS_OUT);
    text(ctx, DemoStr::arrow);
    number(ctx, id);
    end_line(ctx);
    ctx.gpr[3] = demo_str(DemoStr::level_path);
    demo_bl(ctx, A_stage_ios + 0x7C, demo_fst_find);
    const uint32_t fst = demo_r32(DEMO_LOW_FST), entry = fst + kEntry * ctx.gpr[3];
    const uint32_t size = demo_r32(entry + 8), rounded = (size + 31) & ~31u;
    if (ctx.gpr[3] == 0xFFFFFFFF || rounded > DEMO_IOS_BUFFER_SIZE) {
        ctx.gpr[5] = demo_str(DemoStr::no_level);
        demo_bl(ctx, A_stage_ios + 0x80, g_slot_OSFatal);
    }
    demo_w32(DEMO_IOS_IN, 0x71000000);
    demo_w32(DEMO_IOS_IN + 4, rounded);
    demo_w32(DEMO_IOS_IN + 8, demo_r32(entry + 4));  // a Wii table gives offsets in words, as the device takes them
    const int32_t level = ios_ioctl(ctx, 0x84, di, 0x71, DEMO_IOS_IN, 0x20, DEMO_IOS_BUFFER, rounded);
    ios_simple(ctx, 0x88, kClose, di);
    start_line(ctx);
    text(ctx, DemoStr::di_read);
    number(ctx, int32_t(rounded));
    text(ctx, DemoStr::arrow);
    number(ctx, level);
    end_line(ctx);
    ctx.gpr[3] = DEMO_IOS_BUFFER;
    ctx.gpr[4] = size;
    demo_bl(ctx, A_stage_ios + 0x8C, demo_checksum);
    ctx.gpr[5] = ctx.gpr[3];
    ctx.gpr[4] = size;
    ctx.gpr[3] = fst + kEntry * demo_r32(fst + 8) + (demo_r32(entry) & 0xFFFFFF);
    demo_bl(ctx, A_stage_ios + 0x90, demo_print_level);

    // The power-button event, armed: IOS answers it later, here when the
    // immediate device is asked to.
    const int32_t event = ios_open(ctx, 0x94, demo_str(DemoStr::dev_event), 0);
    fill_block(DEMO_IOS_EVENT_BLOCK, kIoctl, uint32_t(event), 0x1000, 0, 0, phys(DEMO_IOS_OUT + 0x40), 0x20);
    call(ctx, 0x98, DEMO_IOS_EVENT_BLOCK, false);
    const int32_t immediate = ios_open(ctx, 0x9C, demo_str(DemoStr::dev_immediate), 0);
    const int32_t answered = ios_ioctl(ctx, 0xA0, immediate, 0x3002, 0, 0, 0, 0);
    ctx.gpr[3] = DEMO_IOS_EVENT_BLOCK;
    demo_bl(ctx, A_stage_ios + 0xA4, demo_ios_wait);
    start_line(ctx);
    text(ctx, DemoStr::power);
    number(ctx, answered);
    text(ctx, DemoStr::power_event);
    number(ctx, result(DEMO_IOS_EVENT_BLOCK));
    end_line(ctx);
    ios_simple(ctx, 0xA8, kClose, immediate);
    ios_simple(ctx, 0xAC, kClose, event);
    ios_simple(ctx, 0xAC, kClose, es);

    demo_leave(ctx, 0x10);
}
