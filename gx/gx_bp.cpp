// BP register loads: the write mask, the PE token and finish, palette loads
// into texture memory, texture invalidation and frame-buffer copies.
#include <cstring>

#include "gx/gx_copy.h"
#include "gx/gx_hash.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gxtex.h"

namespace {

void palette_load(uint32_t v) {
    uint32_t dest = (v & 0x3FF) << 9;
    uint32_t length = ((v >> 10) & 0x7FF) * 32;
    uint32_t source = (g_gx.bp[BP_PALETTE_SOURCE] & 0xFFFFFF) << 5;
    if (uint64_t(dest) + length <= g_gx.tmem.size() && gx_in_memory(source, length))
        std::memcpy(g_gx.tmem.data() + dest, gx_guest(source), length);
    g_gx.tex_dirty = 0xFF;
}

// The texture format each copy format lands in.
constexpr uint32_t k_copy_format[16] = {GXTEX_I4, GXTEX_I8, GXTEX_IA4, GXTEX_IA8, GXTEX_RGB565, GXTEX_RGB5A3,
                                        GXTEX_RGBA8, GXTEX_I8, GXTEX_I8, GXTEX_I8, GXTEX_I8, GXTEX_IA8,
                                        GXTEX_IA8, GXTEX_I8, GXTEX_I8, GXTEX_I8};

// Remembers what a texture copy left at its destination, so that a later load
// of that address can bind the copy while the memory still holds the same bytes.
void register_copy(uint32_t exec) {
    const GxCopyShape s = gx_copy_shape(g_gx.bp[BP_COPY_SIZE], exec);
    const uint32_t format = k_copy_format[s.format];
    const uint64_t size = gxtex_size(format, int(s.w), int(s.h));
    const uint32_t a = gx_copy_address(g_gx.bp[BP_COPY_DEST]);
    if (!gx_in_memory(a, size)) return;
    g_gx.copies[a] = GxCopy{size, gx_content_hash(gx_guest(a), size_t(size)), format, s.w, s.h};
}

void copy_execute(uint32_t stored) {
    ++g_gx.st[ST_COPIES];
    if (stored & 0x4000) {
        ++g_gx.st[ST_FRAMES];
        if (g_gx.video) {
            put<uint8_t>(REC_FRAME);
            ++g_rec.rec_frames;
            g_rec.submit_pending = true;
        }
    } else {
        register_copy(stored);
    }
    g_gx.tex_dirty = 0xFF;
}

}  // namespace

void gx_bp_write(uint8_t r, uint32_t v) {
    if (r == BP_MASK) {
        g_gx.bp_mask = v;
        return;
    }
    uint32_t stored = (v & g_gx.bp_mask) | (g_gx.bp[r] & ~g_gx.bp_mask);
    g_gx.bp[r] = stored;
    g_gx.bp_mask = 0xFFFFFF;
    if (std::FILE* f = gx_trace_file()) std::fprintf(f, "BP %02X %06X\n", r, stored);
    switch (r) {
    case BP_DRAW_DONE:
        if (g_gx.video) {
            // The finish comes when the renderer reaches this record.
            put<uint8_t>(REC_DRAW_DONE);
            g_rec.submit_pending = true;
            return;
        }
        g_gx.pe_ctrl |= 8;
        ++g_gx.st[ST_DRAW_DONE];
        gx_nudge();
        return;
    case BP_PE_TOKEN: g_gx.pe_token = uint16_t(v); return;
    case BP_PE_TOKEN_INT:
        g_gx.pe_token = uint16_t(v);
        g_gx.pe_ctrl |= 4;
        gx_nudge();
        return;
    case BP_PALETTE_SOURCE: return;
    case BP_PALETTE_LOAD: palette_load(stored); return;
    case BP_TEX_INVALIDATE:
        ++g_gx.tex_gen;
        g_gx.tex_dirty = 0xFF;
        return;
    case BP_TMEM_PRELOAD: gx_warn_once("TMEM preload", v); break;
    default: break;
    }
    if ((r & 0xDF) >= 0x80 && (r & 0xDF) <= 0x9B) g_gx.tex_dirty |= uint8_t(1u << gx_map_of_reg(r));
    if (g_gx.video) {
        put<uint8_t>(REC_BP);
        put<uint32_t>(uint32_t(r) << 24 | stored);
    }
    if (r == BP_COPY_EXECUTE) copy_execute(stored);
}
