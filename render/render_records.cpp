// Record execution: register copies kept here, the rest handed to the actions.
#include <algorithm>
#include <cstring>

#include "gx/gx.h"
#include "gx/gx_record.h"
#include "gx/gx_vertex.h"
#include "gx/gxtex.h"
#include "render/render_state.h"
#include "runtime/core.h"

// Walks a stream of records, each a kind byte and its payload, updating g_rs and calling the
// g_render actions in stream order, so that an action sees the registers as they stood at its
// record. Records carry no overall length: each case must move p past its whole payload even when
// its action is not set, or payload bytes would be taken for the next kind.
RenderState g_rs;
RenderActions g_render;

namespace {

template <class T>
T take(const uint8_t*& p) {
    // Fields are packed without alignment, so the value is copied out instead of read through a
    // cast pointer.
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

int16_t s11(uint32_t v) { return int16_t(render_sext(v, 11)); }

void bp_write(uint32_t word) {
    const uint32_t r = word >> 24, v = word & 0xFFFFFF;
    // Stored before the copy action below runs, so the action finds the new value in place.
    g_rs.bp[r] = v;
    if (r >= BP_TEV_COLOR && r <= BP_TEV_COLOR_END) {
        // Bit 23 picks the table, register bits 1 and 2 the entry, bit 0 the pair of components. A
        // register ending in binary 101 with bit 23 set writes components 2 and 1 of tev_konst[2].
        int16_t* c = (v >> 23 & 1 ? g_rs.tev_konst : g_rs.tev_reg)[(r >> 1) & 3];
        if (r & 1) {
            c[2] = s11(v);
            c[1] = s11(v >> 12);
        } else {
            c[0] = s11(v);
            c[3] = s11(v >> 12);
        }
    }
    if (r == BP_COPY_EXECUTE && g_render.efb_copy) g_render.efb_copy();
}

}  // namespace

void render_execute(const uint8_t* p, size_t n) {
    const uint8_t* const end = p + n;
    while (p < end) {
        const uint8_t kind = *p++;
        switch (kind) {
        case REC_BP: bp_write(take<uint32_t>(p)); break;
        case REC_XF: {
            const uint16_t address = take<uint16_t>(p), count = take<uint16_t>(p);
            std::memcpy(&g_rs.xf[address], p, 4 * size_t(count));
            p += 4 * size_t(count);
            // The touched range only widens here, and its upper end is exclusive: 4 words at 0x10
            // and 2 at 0x20 add up to 0x10 to 0x22.
            g_rs.xf_lo = std::min<uint32_t>(g_rs.xf_lo, address);
            g_rs.xf_hi = std::max<uint32_t>(g_rs.xf_hi, address + count);
            break;
        }
        case REC_DRAW: {
            const uint8_t primitive = take<uint8_t>(p), mask = take<uint8_t>(p);
            const uint32_t subs = take<uint32_t>(p);
            if (g_render.draw) g_render.draw(primitive, mask, p, subs);
            for (uint32_t i = 0; i < subs; ++i) {
                const uint32_t vertices = take<uint32_t>(p);
                p += size_t(vertices) * sizeof(GVtx);
            }
            break;
        }
        case REC_TEX_UPLOAD: {
            const uint8_t map = take<uint8_t>(p);
            const uint32_t id = take<uint32_t>(p);
            // Declarators are evaluated left to right, so their order must match the stream.
            const int w = take<uint16_t>(p), h = take<uint16_t>(p), levels = take<uint8_t>(p);
            if (g_render.texture_upload) g_render.texture_upload(id, w, h, levels, p);
            for (int l = 0; l < levels; ++l) p += size_t(gxtex_level_dim(w, l)) * size_t(gxtex_level_dim(h, l)) * 4;
            g_rs.map_src[map & 7] = id;
            break;
        }
        case REC_TEX_BIND: {
            const uint8_t map = take<uint8_t>(p);
            g_rs.map_src[map & 7] = take<uint32_t>(p);
            break;
        }
        case REC_COPY_BIND: {
            const uint8_t map = take<uint8_t>(p);
            // Bit 32 keeps copies apart from uploaded textures of the same number: 5 becomes
            // 0x100000005.
            g_rs.map_src[map & 7] = take<uint32_t>(p) + (1ull << 32);
            break;
        }
        case REC_FRAME: break;
        case REC_DRAW_DONE: gx_draw_done_reached(); break;
        // The length of an unknown record cannot be known, so there is no place to resume from.
        default: rt_die("video: bad record byte %02X", kind);
        }
    }
}
