// The command FIFO: bursts mirrored into the guest's ring, held behind the
// breakpoint, and parsed into CP, XF and BP state.
#include <algorithm>
#include <cstring>

#include "gx/gx.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gx_texture.h"
#include "gx/gx_vertex.h"
#include "hw/hw.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// Turns the bytes written to the command FIFO into register state and render records.
// gx_pipe_burst mirrors a burst into guest memory, then either appends it to stream and parses at
// once, or queues it in held, from where gx_run_held later feeds it in arrival order.
// gx_parse_loop calls parse until the bytes run out or a command is incomplete; the remainder
// stays in stream. State sits in g_gx, which gx_init must have set up, and XF loads and draws add
// to g_rec only while video is on.
GxState g_gx;

namespace {

// Stores the words in host order, so the record can copy them straight from g_gx.xf. The range
// test comes first because 0x1058 - address would wrap for a larger address; a load of 16 words at
// 0x1050 is cut to 8.
void xf_load(uint32_t address, uint32_t n, const uint8_t* words) {
    if (address > 0x1057) return;
    if (address + n > 0x1058) n = 0x1058 - address;
    for (uint32_t i = 0; i < n; ++i) g_gx.xf[address + i] = mem_be32(words + 4 * i);
    if (std::FILE* f = gx_trace_file()) {
        std::fprintf(f, "XF %04X %u:", address, n);
        for (uint32_t i = 0; i < n && i < 16; ++i) {
            float v;
            std::memcpy(&v, &g_gx.xf[address + i], 4);
            std::fprintf(f, " %08X(%g)", g_gx.xf[address + i], double(v));
        }
        std::fputc('\n', f);
    }
    if (!g_gx.video) return;
    put<uint8_t>(REC_XF);
    put<uint16_t>(uint16_t(address));
    put<uint16_t>(uint16_t(n));
    const size_t at = grow(4 * size_t(n));
    std::memcpy(g_rec.rec.data() + at, &g_gx.xf[address], 4 * size_t(n));
}

size_t parse(const uint8_t* p, size_t avail, bool in_list);

// Parses in place from guest memory instead of going through stream. An incomplete command at the
// end therefore ends the list, as no later burst can complete it.
void call_list(uint32_t address, uint32_t size) {
    ++g_gx.st[ST_LISTS];
    if (std::FILE* f = gx_trace_file()) std::fprintf(f, "DL %08X %u\n", address, size);
    uint32_t phys = address & 0x1FFFFFFF;
    if (!gx_in_memory(phys, size)) {
        gx_warn_once("display list outside memory at", address);
        return;
    }
    const uint8_t* list = gx_guest(phys);
    size_t pos = 0;
    while (pos < size) {
        size_t n = parse(list + pos, size - pos, true);
        if (n == 0) break;
        pos += n;
    }
}

// Returns 0 before any counter or record is touched, so a draw retried on the next burst counts
// once. Four vertices of 12 bytes need 3 + 48 = 51 bytes.
size_t draw(const uint8_t* p, size_t avail, bool in_list) {
    if (avail < 3) return 0;
    uint32_t count = mem_be16(p + 1);
    // A long draw is tried once per burst until it is complete: build its format once.
    const int n = p[0] & 7;
    if (!(g_gx.vtx_fmt_valid >> n & 1)) {
        g_gx.vtx_fmt[n] = gx_vtx_format(g_gx.cp, n);
        g_gx.vtx_fmt_valid |= uint8_t(1u << n);
    }
    const VtxFmt& fmt = g_gx.vtx_fmt[n];
    uint64_t need = 3 + uint64_t(count) * gx_vtx_size(fmt);
    if (avail < need) return 0;
    ++g_gx.st[ST_DRAWS];
    g_gx.st[ST_VERTICES] += count;
    if (std::FILE* f = gx_trace_file())
        std::fprintf(f, "DRAW %02X fmt %d n %u%s\n", p[0] & 0xB8, p[0] & 7, count, in_list ? " (dl)" : "");
    // A draw that is not recorded still returns its full length, which keeps the parser aligned on
    // the next command.
    if (g_gx.video && count != 0 && gx_record_has_room(count)) {
        if (g_gx.bp[BP_TEV_Z_ENV] >> 2 & 3) gx_warn_once("Z texture (not drawn), op", g_gx.bp[BP_TEV_Z_ENV] >> 2 & 3);
        // Texture records have to precede the draw that uses them. Anything appended here also
        // moves the buffer's end past draw_end, so gx_record_draw starts a new record instead of
        // joining the previous one.
        sync_textures();
        gx_record_draw(p[0] & 0xB8, fmt, p + 3, count);
    }
    return size_t(need);
}

// Returns the bytes consumed, or 0 when the command is not complete yet, so each case checks avail
// before it changes state.
size_t parse(const uint8_t* p, size_t avail, bool in_list) {
    ++g_gx.st[ST_COMMANDS];
    if (avail == 0) return 0;
    uint8_t op = p[0];
    switch (op) {
    case 0x00: case 0x44: case 0x48: return 1;
    case 0x08:
        if (avail < 6) return 0;
        g_gx.cp[p[1]] = mem_be32(p + 2);
        g_gx.vtx_fmt_valid = 0;
        if (std::FILE* f = gx_trace_file()) std::fprintf(f, "CP %02X %08X\n", p[1], g_gx.cp[p[1]]);
        return 6;
    case 0x10: {
        if (avail < 5) return 0;
        // The low four bits hold the word count less one: 3 means 4 words and a command of 5 + 16
        // = 21 bytes.
        uint32_t n = (p[2] & 0x0F) + 1u;
        if (avail < 5 + 4 * n) return 0;
        xf_load(mem_be16(p + 3), n, p + 5);
        return 5 + 4 * n;
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {
        if (avail < 5) return 0;
        // Opcodes 0x20 to 0x38 give k 0 to 3 and so arrays 12 to 15. The third and fourth bytes
        // pack count and address: B1 20 loads 12 words at XF 0x120. A source outside memory loads
        // nothing, but the command is still consumed.
        int k = (op - 0x20) / 8;
        uint32_t n = (p[3] >> 4) + 1u;
        uint32_t address = uint32_t(p[3] & 0x0F) << 8 | p[4];
        uint32_t source = g_gx.cp[CP_ARRAY_BASE + CP_XF_ARRAY + k] + mem_be16(p + 1) * g_gx.cp[CP_ARRAY_STRIDE + CP_XF_ARRAY + k];
        uint32_t phys = source & 0x1FFFFFFF;
        if (gx_in_memory(phys, 4 * n)) xf_load(address, n, gx_guest(phys));
        return 5;
    }
    case 0x40:
        if (avail < 9) return 0;
        // Skipping the nested call keeps the recursion through call_list one level deep.
        if (in_list) {
            rt_log("gx: display list calls a display list");
            return 9;
        }
        call_list(mem_be32(p + 1), mem_be32(p + 5));
        return 9;
    case 0x61:
        if (avail < 5) return 0;
        gx_bp_write(p[1], uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4]);
        return 5;
    default:
        if (op >= 0x80 && op <= 0xBF) return draw(p, avail, in_list);
        if (!g_gx.desync) rt_log("gx: unknown command %02X: the stream is lost from here", op);
        // Claiming all the remaining bytes ends a surrounding call_list loop too, and the flag
        // then stops gx_parse_loop. It stays set until gx_init.
        g_gx.desync = true;
        return avail;
    }
}

// Mirrors bytes into the FIFO ring and advances the write pointer, wrapping
// to the base when it reaches the end.
void mirror(const uint8_t* bytes, uint32_t length) {
    while (length > 0) {
        const uint32_t phys = g_gx.pi_wptr & 0x1FFFFFFF, end = g_gx.pi_end & 0x1FFFFFFF;
        const bool ends = g_gx.pi_end != 0 && end > phys;
        // A burst that crosses the ring's end is split: with 16 bytes left, a 32-byte burst puts
        // 16 there and 16 at the base on the next pass.
        const uint32_t n = ends ? std::min(length, end - phys) : length;
        if (gx_in_memory(phys, n)) {
            std::memcpy(gx_guest(phys), bytes, n);
        } else {
            // The range is not wholly in memory, so the bytes are tested one by one and those
            // inside are still written.
            for (uint32_t i = 0; i < n; ++i)
                if (gx_in_memory(phys + i, 1)) *gx_guest(phys + i) = bytes[i];
        }
        // Bit 0x20000000 is set when the pointer wraps and carried along otherwise; address uses
        // mask it off.
        if (ends && phys + n == end)
            g_gx.pi_wptr = (g_gx.pi_base & 0x1FFFFFFF) | 0x20000000;
        else
            g_gx.pi_wptr = (phys + n) | (g_gx.pi_wptr & 0x20000000);
        bytes += n;
        length -= n;
    }
}

bool g_fill_warned = false;

}  // namespace

// The parameters are 64 bits wide so that a + n cannot wrap for 32-bit addresses and sizes.
bool gx_in_memory(uint64_t a, uint64_t n) {
    return a + n <= 0x1800000 || (a >= 0x10000000 && a + n <= 0x14000000);
}

void gx_init(bool video) {
    // TMEM keeps its megabyte across resets: a fresh one costs a page fault per page.
    std::vector<uint8_t> tmem = std::move(g_gx.tmem);
    // Resets everything, including desync and the held bursts, so video has to be set after it.
    g_gx = GxState();
    tmem.assign(0x100000, 0);
    g_gx.tmem = std::move(tmem);
    g_gx.video = video;
    g_fill_warned = false;
    gx_warn_reset();
    gx_record_reset();
    gx_texture_reset();
    gx_peek_reset();
    g_efb_peek = gx_efb_peek;
}

void gx_parse_loop() {
    size_t pos = 0, size = g_gx.stream.size();
    // A lost stream (even inside a display list) parses no byte after it.
    while (pos < size && !g_gx.desync) {
        size_t n = parse(g_gx.stream.data() + pos, size - pos, false);
        if (n == 0) {
            // parse counted the attempt; taking it back lets the command count once, when it is
            // complete.
            --g_gx.st[ST_COMMANDS];
            break;
        }
        pos += n;
    }
    if (g_gx.desync) pos = size;
    g_gx.stream.erase(g_gx.stream.begin(), g_gx.stream.begin() + ptrdiff_t(pos));
}

void gx_pipe_burst(const uint8_t* bytes, int length) {
    // Taken before mirror advances the pointer: breakpoints are compared with the address where
    // the burst starts.
    uint32_t a = g_gx.pi_wptr & 0x1FFFFFFF;
    mirror(bytes, uint32_t(length));
    uint16_t cr = gx_cp16(0x02);
    if (!(cr & CR_READ) || !(cr & CR_LINK)) return;
    // Once a burst is held, later ones must queue behind it even if they are not at the
    // breakpoint, or they would be parsed ahead of it.
    if (g_gx.held.empty() && !gx_at_breakpoint(a)) {
        if (g_gx.desync) return;
        g_gx.stream.insert(g_gx.stream.end(), bytes, bytes + length);
        gx_parse_loop();
        return;
    }
    GxBurst b{a, {}};
    std::memcpy(b.data, bytes, std::min<size_t>(size_t(length), sizeof b.data));
    g_gx.held.push_back(b);
    uint32_t hi = gx_hi_watermark();
    // A high watermark of 0 turns the fullness test off.
    bool full = hi != 0 && gx_held_bytes() > hi;
    if (full && !g_fill_warned) {
        g_fill_warned = true;
        rt_log("gx: the FIFO filled up behind a breakpoint (%u bytes held): the writer waits", gx_held_bytes());
    }
    if (gx_at_breakpoint(g_gx.held.front().address) || full) gx_nudge();
}

void gx_run_held() {
    if (!(gx_cp16(0x02) & CR_READ) || g_gx.held.empty()) return;
    size_t i = 0;
    for (; i < g_gx.held.size(); ++i) {
        const GxBurst& b = g_gx.held[i];
        if (gx_at_breakpoint(b.address)) break;
        // After a lost stream the bursts are still counted in i, so they leave the queue unparsed.
        if (g_gx.desync) continue;
        g_gx.stream.insert(g_gx.stream.end(), b.data, b.data + sizeof b.data);
        gx_parse_loop();
    }
    g_gx.held.erase(g_gx.held.begin(), g_gx.held.begin() + ptrdiff_t(i));
}

void gx_nudge() { os_raise(); }

void gx_draw_done_reached() {
    // Taken here because g_gx may only be touched under g_hw; the mutex is recursive, so a caller
    // already holding it does not deadlock.
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    g_gx.pe_ctrl |= 8;
    ++g_gx.st[ST_DRAW_DONE];
    gx_nudge();
}

void gx_report() {
    const uint64_t* s = g_gx.st;
    rt_log("gx: %llu commands, %llu draws (%llu vertices), %llu display lists, %llu EFB copies (%llu frames), "
           "%llu draw-done, %llu texture uploads, %llu EFB peeks (%llu read-backs)",
           (unsigned long long)s[ST_COMMANDS], (unsigned long long)s[ST_DRAWS], (unsigned long long)s[ST_VERTICES],
           (unsigned long long)s[ST_LISTS], (unsigned long long)s[ST_COPIES], (unsigned long long)s[ST_FRAMES],
           (unsigned long long)s[ST_DRAW_DONE], (unsigned long long)s[ST_TEX_UPLOADS], (unsigned long long)s[ST_PEEKS],
           (unsigned long long)s[ST_READBACKS]);
}
