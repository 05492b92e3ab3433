// The memory-card stage: the card in slot A found and measured, its header,
// directories and allocation tables read through the card's commands, the
// demo's save loaded, then written again (new block, then the backup table
// and directory, which become current) as the console's card library does.
// Last, the boot-ROM chip's clock.
#include <cstdlib>

#include "demo/demo_guest.h"

namespace {

constexpr uint32_t kBusyCommands = 1;
constexpr uint32_t kFieldsBetweenSaves = 6;  // r5 of card_release: the card goes busy, wait for it

// PLUMBROOK_DEMO_SAVES=N: how many times the stage saves (1 when unset).
uint32_t save_request() {
    static const uint32_t n = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_SAVES");
        return v ? uint32_t(std::strtoul(v, nullptr, 10)) : 1u;
    }();
    return n;
}

// The four address bytes of a card address, after the command byte.
uint32_t address_word(uint8_t command, uint32_t a) {
    return uint32_t(command) << 24 | (a >> 17 & 0x7F) << 16 | (a >> 9 & 0xFF) << 8 | (a >> 7 & 3);
}

}  // namespace

// r3 = data, r4 = byte count (1-4), r5 = direction. Returns DATA afterwards.
void demo_exi_imm(PPCContext& ctx) {
    ppc_io_write(DEMO_EXI_DATA, ctx.gpr[3], 4);
    ppc_io_write(DEMO_EXI_CR, DEMO_EXI_CR_START | ctx.gpr[5] << 2 | (ctx.gpr[4] - 1) << 4, 4);
    while (ppc_io_read(DEMO_EXI_CR, 4) & DEMO_EXI_CR_START) demo_poll(ctx);
    ctx.gpr[3] = ppc_io_read(DEMO_EXI_DATA, 4);
}

// r3 = buffer, r4 = length (multiple of 32), r5 = direction. Idles until done.
void demo_exi_dma(PPCContext& ctx) {
    ppc_io_write(DEMO_EXI_MAR, ctx.gpr[3] & 0x1FFFFFFF, 4);
    ppc_io_write(DEMO_EXI_LENGTH, ctx.gpr[4], 4);
    ppc_io_write(DEMO_EXI_CR, DEMO_EXI_CR_START | DEMO_EXI_CR_DMA | ctx.gpr[5] << 2, 4);
    for (;;) {
        demo_poll(ctx);
        if (!(ppc_io_read(DEMO_EXI_CR, 4) & DEMO_EXI_CR_START)) break;
        ppc_idle(ctx);
    }
}

// r3 = command byte, r4 = card address. Selects the card and sends the
// command with its four address bytes; the card stays selected.
void demo_card_command(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[4];
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_CS_CARD, 4);
    ctx.gpr[3] = address_word(uint8_t(ctx.gpr[3]), ctx.gpr[31]);
    ctx.gpr[4] = 4;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_card_command + 0x30, demo_exi_imm);
    ctx.gpr[3] = (ctx.gpr[31] & 0x7F) << 24;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_card_command + 0x40, demo_exi_imm);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// r3 = nonzero when the released command makes the card busy: its ready
// interrupt is then enabled and waited for.
void demo_card_release(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    demo_w32(DEMO_G_CARD_READY, 0);
    ppc_io_write(DEMO_EXI_CSR, ctx.gpr[3] ? DEMO_EXI_INT_MASK : 0, 4);
    if (ctx.gpr[3]) demo_bl(ctx, A_card_release + 0x24, demo_card_wait);
    demo_leave(ctx, 0x10);
}

// Idles until the card's ready interrupt, notes an erase or program error
// from the card's status, then clears both at the card and on the bus.
void demo_card_wait(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    for (;;) {
        demo_poll(ctx);
        if (demo_r32(DEMO_G_CARD_READY) != 0) break;
        ppc_idle(ctx);
    }
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_CS_CARD, 4);
    ctx.gpr[3] = 0x83000000;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_card_wait + 0x30, demo_exi_imm);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = DEMO_EXI_READ;
    demo_bl(ctx, A_card_wait + 0x3C, demo_exi_imm);
    if (ctx.gpr[3] >> 24 & (DEMO_CARD_PROGRAM_ERROR | DEMO_CARD_ERASE_ERROR)) demo_w32(DEMO_G_CARD_ERROR, 1);
    ppc_io_write(DEMO_EXI_CSR, 0, 4);
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_CS_CARD, 4);
    ctx.gpr[3] = 0x89000000;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_card_wait + 0x50, demo_exi_imm);
    ppc_io_write(DEMO_EXI_CSR, 0, 4);
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_INT, 4);
    demo_leave(ctx, 0x10);
}

// r3 = buffer, r4 = card address, r5 = length (multiple of 32).
void demo_card_read(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 29, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = ctx.gpr[5];
    ctx.gpr[3] = 0x52;
    demo_bl(ctx, A_card_read + 0x20, demo_card_command);
    ctx.gpr[3] = 0;  // four bytes the card needs before the data
    ctx.gpr[4] = 4;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_card_read + 0x30, demo_exi_imm);
    ctx.gpr[3] = ctx.gpr[31];
    ctx.gpr[4] = ctx.gpr[30];
    ctx.gpr[5] = DEMO_EXI_READ;
    demo_bl(ctx, A_card_read + 0x40, demo_exi_dma);
    ctx.gpr[3] = 0;
    demo_bl(ctx, A_card_read + 0x48, demo_card_release);
    demo_restore_gprs(ctx, 29, 0x14);
    demo_leave(ctx, 0x20);
}

// r3 = block number, r4 = source (8 KiB). Erases the block, then programs
// every page that is not all 0xFF, each one waited for; stops at the first
// error the card reports.
void demo_card_write_sector(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 29, 0x14);
    ctx.gpr[31] = ctx.gpr[3] * DEMO_CARD_BLOCK;
    ctx.gpr[30] = ctx.gpr[4];
    ctx.gpr[3] = 0xF1;
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_card_write_sector + 0x20, demo_card_command);
    ctx.gpr[3] = kBusyCommands;
    demo_bl(ctx, A_card_write_sector + 0x28, demo_card_release);
    for (ctx.gpr[29] = 0; ctx.gpr[29] < DEMO_CARD_BLOCK && !demo_r32(DEMO_G_CARD_ERROR);
         ctx.gpr[29] += DEMO_CARD_PAGE) {
        uint32_t i = 0;
        while (i < DEMO_CARD_PAGE && demo_r8(ctx.gpr[30] + ctx.gpr[29] + i) == 0xFF) ++i;
        if (i == DEMO_CARD_PAGE) continue;
        ctx.gpr[3] = 0xF2;
        ctx.gpr[4] = ctx.gpr[31] + ctx.gpr[29];
        demo_bl(ctx, A_card_write_sector + 0x60, demo_card_command);
        ctx.gpr[3] = ctx.gpr[30] + ctx.gpr[29];
        ctx.gpr[4] = DEMO_CARD_PAGE;
        ctx.gpr[5] = DEMO_EXI_WRITE;
        demo_bl(ctx, A_card_write_sector + 0x74, demo_exi_dma);
        ctx.gpr[3] = kBusyCommands;
        demo_bl(ctx, A_card_write_sector + 0x7C, demo_card_release);
    }
    demo_restore_gprs(ctx, 29, 0x14);
    demo_leave(ctx, 0x20);
}

// r3 = start, r4 = byte count, r5 = where the u16 sum and inverse sum go.
// A sum of 0xFFFF is stored as 0.
void demo_card_checksums(PPCContext& ctx) {
    uint32_t sum = 0, inverse = 0;
    for (uint32_t i = 0; i < ctx.gpr[4]; i += 2) {
        sum += demo_r16(ctx.gpr[3] + i);
        inverse += uint16_t(~demo_r16(ctx.gpr[3] + i));
    }
    sum &= 0xFFFF;
    inverse &= 0xFFFF;
    demo_w16(ctx.gpr[5], uint16_t(sum == 0xFFFF ? 0 : sum));
    demo_w16(ctx.gpr[5] + 2, uint16_t(inverse == 0xFFFF ? 0 : inverse));
}

// r3 = first copy, r4 = second, r5 = checksummed range start offset, r6 =
// its length, r7 = offset of the checksums, r8 = offset of the update counter.
// Returns the current copy (valid, the later counter), or 0 when neither is valid.
void demo_card_pick(PPCContext& ctx) {
    demo_enter(ctx, 0x28);
    demo_save_gprs(ctx, 26, 0x08);
    ctx.gpr[26] = 0;  // valid copies, bit per copy
    for (ctx.gpr[27] = 0; ctx.gpr[27] < 2; ++ctx.gpr[27]) {
        ctx.gpr[28] = ctx.gpr[27] ? ctx.gpr[4] : ctx.gpr[3];
        ctx.gpr[29] = ctx.gpr[4];
        ctx.gpr[30] = ctx.gpr[5];
        ctx.gpr[31] = ctx.gpr[3];
        ctx.gpr[3] = ctx.gpr[28] + ctx.gpr[5];
        ctx.gpr[4] = ctx.gpr[6];
        ctx.gpr[5] = ctx.gpr[1] + 0x20;
        demo_bl(ctx, A_card_pick + 0x40, demo_card_checksums);
        if (demo_r32(ctx.gpr[1] + 0x20) == demo_r32(ctx.gpr[28] + ctx.gpr[7])) ctx.gpr[26] |= 1u << ctx.gpr[27];
        ctx.gpr[3] = ctx.gpr[31];
        ctx.gpr[4] = ctx.gpr[29];
        ctx.gpr[5] = ctx.gpr[30];
    }
    if (ctx.gpr[26] == 3) {
        int16_t later = int16_t(demo_r16(ctx.gpr[4] + ctx.gpr[8]) - demo_r16(ctx.gpr[3] + ctx.gpr[8]));
        ctx.gpr[3] = later > 0 ? ctx.gpr[4] : ctx.gpr[3];
    } else {
        ctx.gpr[3] = ctx.gpr[26] == 1 ? ctx.gpr[3] : ctx.gpr[26] == 2 ? ctx.gpr[4] : 0;
    }
    demo_restore_gprs(ctx, 26, 0x08);
    demo_leave(ctx, 0x28);
}

// r3 = directory. Returns the entry of the demo's save (game code and maker
// from the disc header, the save's file name), or 0.
void demo_card_find(PPCContext& ctx) {
    uint32_t dir = ctx.gpr[3];
    ctx.gpr[3] = 0;
    for (uint32_t e = dir; e < dir + DEMO_CARD_ENTRIES * DEMO_CARD_ENTRY; e += DEMO_CARD_ENTRY) {
        bool same = true;
        for (uint32_t i = 0; i < 6 && same; ++i) same = demo_r8(e + i) == demo_r8(DEMO_LOW_DISC_ID + i);
        uint32_t name = demo_str(DemoStr::card_file_name);
        for (uint32_t i = 0; i < 32 && same; ++i) {
            same = demo_r8(e + 8 + i) == demo_r8(name + i);
            if (demo_r8(name + i) == 0) break;
        }
        if (same) {
            ctx.gpr[3] = e;
            return;
        }
    }
}

// r3 = string, r4 = number: prints "<string><number>\n".
void demo_card_print(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[4];
    ctx.gpr[4] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_card_print + 0x1C, demo_append_text);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_card_print + 0x24, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::newline);
    demo_bl(ctx, A_card_print + 0x2C, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_card_print + 0x38, demo_OSReport);
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

// Returns the boot-ROM chip's clock: seconds since 2000.
void demo_read_clock(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_CS_IPL, 4);
    ctx.gpr[3] = 0x20000000;  // read at 0x800000
    ctx.gpr[4] = 4;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_read_clock + 0x20, demo_exi_imm);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = 4;
    ctx.gpr[5] = DEMO_EXI_READ;
    demo_bl(ctx, A_read_clock + 0x30, demo_exi_imm);
    ppc_io_write(DEMO_EXI_CSR, 0, 4);
    demo_leave(ctx, 0x10);
}

// r3 = save number. The save goes into the block the current file does not
// use; then the other copy of the allocation table and of the directory is
// written with the next update counter, and becomes the current one. A stop at
// any point leaves the old copies, and the old save, whole; so does an error
// the card reports, which ends the save there.
void demo_card_save(PPCContext& ctx) {
    demo_enter(ctx, 0x28);
    demo_save_gprs(ctx, 26, 0x08);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[30] = demo_r32(DEMO_G_CARD_DIR);
    ctx.gpr[29] = demo_r32(DEMO_G_CARD_BAT);
    ctx.gpr[3] = ctx.gpr[30];
    demo_bl(ctx, A_card_save + 0x24, demo_card_find);
    ctx.gpr[28] = ctx.gpr[3];                                           // the entry, or 0
    ctx.gpr[27] = ctx.gpr[28] ? demo_r16(ctx.gpr[28] + 0x36) : 0;       // the old block
    ctx.gpr[26] = ctx.gpr[27] == 5 ? 6 : 5;                             // the new block

    demo_w32(DEMO_G_CARD_ERROR, 0);
    do {
        // The save: magic, number, clock, then the checksum of those.
        for (uint32_t i = 0; i < DEMO_CARD_BLOCK; i += 4) demo_w32(DEMO_CARD_SAVE + i, 0xFFFFFFFF);
        demo_w32(DEMO_CARD_SAVE, DEMO_CARD_SAVE_MAGIC);
        demo_w32(DEMO_CARD_SAVE + 4, ctx.gpr[31]);
        demo_bl(ctx, A_card_save + 0x50, demo_read_clock);
        demo_w32(DEMO_CARD_SAVE + 8, ctx.gpr[3]);
        ctx.gpr[3] = DEMO_CARD_SAVE;
        ctx.gpr[4] = 12;
        demo_bl(ctx, A_card_save + 0x60, demo_checksum);
        demo_w32(DEMO_CARD_SAVE + 12, ctx.gpr[3]);
        ctx.gpr[3] = ctx.gpr[26];
        ctx.gpr[4] = DEMO_CARD_SAVE;
        demo_bl(ctx, A_card_save + 0x70, demo_card_write_sector);
        if (demo_r32(DEMO_G_CARD_ERROR)) break;

        // The other table: the old block freed, the new one a one-block file.
        uint32_t bat = ctx.gpr[29] == DEMO_CARD_BATS ? DEMO_CARD_BATS + DEMO_CARD_BLOCK : DEMO_CARD_BATS;
        for (uint32_t i = 0; i < DEMO_CARD_BLOCK; i += 4) demo_w32(bat + i, demo_r32(ctx.gpr[29] + i));
        // A save stopped between its table and its directory leaves the new block
        // taken and the old one free in the current table: count only real changes.
        uint32_t free_blocks = demo_r16(bat + DEMO_CARD_BAT_FREE);
        uint32_t old_map = bat + DEMO_CARD_BAT_MAP + 2 * (ctx.gpr[27] - 5);
        uint32_t new_map = bat + DEMO_CARD_BAT_MAP + 2 * (ctx.gpr[26] - 5);
        if (ctx.gpr[27] >= 5 && demo_r16(old_map) != 0) {
            demo_w16(old_map, 0);
            ++free_blocks;
        }
        if (demo_r16(new_map) == 0) --free_blocks;
        demo_w16(new_map, 0xFFFF);
        demo_w16(bat + DEMO_CARD_BAT_FREE, uint16_t(free_blocks));
        demo_w16(bat + DEMO_CARD_BAT_LAST, uint16_t(ctx.gpr[26]));
        demo_w16(bat + DEMO_CARD_BAT_COUNTER, uint16_t(demo_r16(ctx.gpr[29] + DEMO_CARD_BAT_COUNTER) + 1));
        ctx.gpr[3] = bat + 4;
        ctx.gpr[4] = DEMO_CARD_BLOCK - 4;
        ctx.gpr[5] = bat;
        demo_bl(ctx, A_card_save + 0xC0, demo_card_checksums);
        ctx.gpr[3] = 3 + (bat - DEMO_CARD_BATS) / DEMO_CARD_BLOCK;
        ctx.gpr[4] = bat;
        demo_bl(ctx, A_card_save + 0xCC, demo_card_write_sector);
        if (demo_r32(DEMO_G_CARD_ERROR)) break;
        demo_w32(DEMO_G_CARD_BAT, bat);

        // The other directory: the entry (found again in the copy, or the first free one).
        uint32_t dir = ctx.gpr[30] == DEMO_CARD_DIRS ? DEMO_CARD_DIRS + DEMO_CARD_BLOCK : DEMO_CARD_DIRS;
        for (uint32_t i = 0; i < DEMO_CARD_BLOCK; i += 4) demo_w32(dir + i, demo_r32(ctx.gpr[30] + i));
        uint32_t entry = ctx.gpr[28] ? dir + (ctx.gpr[28] - ctx.gpr[30]) : 0;
        for (uint32_t e = dir; !entry && e < dir + DEMO_CARD_ENTRIES * DEMO_CARD_ENTRY; e += DEMO_CARD_ENTRY)
            if (demo_r32(e) == 0xFFFFFFFF) entry = e;
        if (entry) {
            for (uint32_t i = 0; i < DEMO_CARD_ENTRY; i += 4) demo_w32(entry + i, 0);
            for (uint32_t i = 0; i < 6; ++i) demo_w8(entry + i, demo_r8(DEMO_LOW_DISC_ID + i));
            demo_w8(entry + 6, 0xFF);
            uint32_t name = demo_str(DemoStr::card_file_name);
            for (uint32_t i = 0; demo_r8(name + i) != 0; ++i) demo_w8(entry + 8 + i, demo_r8(name + i));
            demo_w32(entry + 0x28, demo_r32(DEMO_CARD_SAVE + 8));  // modified: the clock
            demo_w32(entry + 0x2C, 0xFFFFFFFF);                       // no banner or icon
            demo_w8(entry + 0x34, 4);                                 // public
            demo_w16(entry + 0x36, uint16_t(ctx.gpr[26]));
            demo_w16(entry + 0x38, 1);
            demo_w16(entry + 0x3A, 0xFFFF);
        }
        demo_w16(dir + DEMO_CARD_DIR_COUNTER, uint16_t(demo_r16(ctx.gpr[30] + DEMO_CARD_DIR_COUNTER) + 1));
        ctx.gpr[3] = dir;
        ctx.gpr[4] = DEMO_CARD_DIR_SUMS;
        ctx.gpr[5] = dir + DEMO_CARD_DIR_SUMS;
        demo_bl(ctx, A_card_save + 0x130, demo_card_checksums);
        ctx.gpr[3] = 1 + (dir - DEMO_CARD_DIRS) / DEMO_CARD_BLOCK;
        ctx.gpr[4] = dir;
        demo_bl(ctx, A_card_save + 0x13C, demo_card_write_sector);
        if (demo_r32(DEMO_G_CARD_ERROR)) break;
        demo_w32(DEMO_G_CARD_DIR, dir);
    } while (false);

    ctx.gpr[3] = demo_str(demo_r32(DEMO_G_CARD_ERROR) ? DemoStr::card_save_failed : DemoStr::card_saved);
    ctx.gpr[4] = ctx.gpr[31];
    demo_bl(ctx, A_card_save + 0x150, demo_card_print);
    demo_restore_gprs(ctx, 26, 0x08);
    demo_leave(ctx, 0x28);
}

void demo_stage_card(PPCContext& ctx) {
    demo_enter(ctx, 0x20);
    demo_save_gprs(ctx, 30, 0x18);
    if (!(ppc_io_read(DEMO_EXI_CSR, 4) & DEMO_EXI_PRESENT)) {
        ctx.gpr[3] = demo_str(DemoStr::card_absent);
        demo_bl(ctx, A_stage_card + 0x1C, demo_OSReport);
        goto clock;
    }
    // The insertion is acknowledged; the card's size comes from its identify command.
    ppc_io_write(DEMO_EXI_CSR, 0x800, 4);
    ctx.gpr[3] = 0x00;
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_stage_card + 0x2C, demo_card_command);
    ctx.gpr[3] = 0;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = DEMO_EXI_READ;
    demo_bl(ctx, A_stage_card + 0x3C, demo_exi_imm);
    ctx.gpr[30] = ctx.gpr[3] >> 24;
    ctx.gpr[3] = 0;
    demo_bl(ctx, A_stage_card + 0x48, demo_card_release);
    ctx.gpr[3] = demo_str(DemoStr::card_mbit);
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_stage_card + 0x54, demo_card_print);

    // Ready interrupts from the card, through the bus, to the processor.
    ppc_io_write(DEMO_EXI_CSR, DEMO_EXI_CS_CARD, 4);
    ctx.gpr[3] = 0x81010000;
    ctx.gpr[4] = 2;
    ctx.gpr[5] = DEMO_EXI_WRITE;
    demo_bl(ctx, A_stage_card + 0x6C, demo_exi_imm);
    ppc_io_write(DEMO_EXI_CSR, 0, 4);
    ppc_io_write(DEMO_PI_MASK, ppc_io_read(DEMO_PI_MASK, 4) | DEMO_PI_EXI, 4);

    // Header, both directories and both tables.
    ctx.gpr[3] = DEMO_CARD_HEADER;
    ctx.gpr[4] = 0;
    ctx.gpr[5] = 5 * DEMO_CARD_BLOCK;
    demo_bl(ctx, A_stage_card + 0x84, demo_card_read);
    ctx.gpr[3] = DEMO_CARD_HEADER;
    ctx.gpr[4] = 0x1FC;
    ctx.gpr[5] = ctx.gpr[1] + 0x08;
    demo_bl(ctx, A_stage_card + 0x90, demo_card_checksums);
    ctx.gpr[31] = demo_r32(ctx.gpr[1] + 0x08) == demo_r32(DEMO_CARD_HEADER + 0x1FC);
    if (ctx.gpr[31]) {
        ctx.gpr[3] = DEMO_CARD_DIRS;
        ctx.gpr[4] = DEMO_CARD_DIRS + DEMO_CARD_BLOCK;
        ctx.gpr[5] = 0;
        ctx.gpr[6] = DEMO_CARD_DIR_SUMS;
        ctx.gpr[7] = DEMO_CARD_DIR_SUMS;
        ctx.gpr[8] = DEMO_CARD_DIR_COUNTER;
        demo_bl(ctx, A_stage_card + 0xA8, demo_card_pick);
        demo_w32(DEMO_G_CARD_DIR, ctx.gpr[3]);
        ctx.gpr[31] = ctx.gpr[3];
        ctx.gpr[3] = DEMO_CARD_BATS;
        ctx.gpr[4] = DEMO_CARD_BATS + DEMO_CARD_BLOCK;
        ctx.gpr[5] = 4;
        ctx.gpr[6] = DEMO_CARD_BLOCK - 4;
        ctx.gpr[7] = 0;
        ctx.gpr[8] = DEMO_CARD_BAT_COUNTER;
        demo_bl(ctx, A_stage_card + 0xC0, demo_card_pick);
        demo_w32(DEMO_G_CARD_BAT, ctx.gpr[3]);
        if (ctx.gpr[3] == 0) ctx.gpr[31] = 0;
    }
    if (ctx.gpr[31] == 0) {
        ctx.gpr[3] = demo_str(DemoStr::card_unformatted);
        demo_bl(ctx, A_stage_card + 0xD0, demo_OSReport);
        goto clock;
    }

    // The save from before, if there is one and it reads whole.
    ctx.gpr[30] = 0;
    ctx.gpr[3] = ctx.gpr[31];
    demo_bl(ctx, A_stage_card + 0xDC, demo_card_find);
    if (ctx.gpr[3] != 0 && demo_r16(ctx.gpr[3] + 0x36) >= 5) {
        ctx.gpr[4] = demo_r16(ctx.gpr[3] + 0x36) * DEMO_CARD_BLOCK;
        ctx.gpr[3] = DEMO_CARD_SAVE;
        ctx.gpr[5] = DEMO_CARD_PAGE;
        demo_bl(ctx, A_stage_card + 0xF0, demo_card_read);
        ctx.gpr[3] = DEMO_CARD_SAVE;
        ctx.gpr[4] = 12;
        demo_bl(ctx, A_stage_card + 0xF8, demo_checksum);
        if (demo_r32(DEMO_CARD_SAVE) == DEMO_CARD_SAVE_MAGIC && ctx.gpr[3] == demo_r32(DEMO_CARD_SAVE + 12))
            ctx.gpr[30] = demo_r32(DEMO_CARD_SAVE + 4);
    }
    ctx.gpr[3] = demo_str(ctx.gpr[30] ? DemoStr::card_loaded : DemoStr::card_no_save);
    ctx.gpr[4] = ctx.gpr[30];
    if (ctx.gpr[30]) demo_bl(ctx, A_stage_card + 0x104, demo_card_print);
    else demo_bl(ctx, A_stage_card + 0x108, demo_OSReport);

    // Saves come a few fields apart, as a game's do.
    for (ctx.gpr[31] = 0; ctx.gpr[31] < save_request(); ++ctx.gpr[31]) {
        if (ctx.gpr[31] != 0)
            for (uint32_t f = 0; f < kFieldsBetweenSaves; ++f) demo_bl(ctx, A_stage_card + 0x110, demo_wait_retrace);
        ctx.gpr[3] = ctx.gpr[30] + ctx.gpr[31] + 1;
        demo_bl(ctx, A_stage_card + 0x118, demo_card_save);
    }

clock:
    demo_bl(ctx, A_stage_card + 0x120, demo_read_clock);
    ctx.gpr[4] = ctx.gpr[3];
    ctx.gpr[3] = demo_str(DemoStr::card_clock);
    demo_bl(ctx, A_stage_card + 0x12C, demo_card_print);
    demo_restore_gprs(ctx, 30, 0x18);
    demo_leave(ctx, 0x20);
}
