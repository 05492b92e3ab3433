// The renderer's side of the record stream: its own copies of the register
// files, built from the records alone, and the actions the records call for.
// Only the render thread touches any of this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gx/gx_reg_names.h"

struct RenderState {
    uint32_t bp[256] = {};
    uint32_t xf[0x1058] = {};
    // The part of xf written since the renderer last uploaded it; the whole of it at start.
    uint32_t xf_lo = 0, xf_hi = 0x1058;
    // TEV colour registers and konst colours: R, G, B, A as signed 11-bit numbers.
    int16_t tev_reg[4][4] = {};
    int16_t tev_konst[4][4] = {};
    // Per texture map: a texture id, or a copy address + 2^32.
    uint64_t map_src[8] = {};
};

extern RenderState g_rs;

// The EFB pixel format, and whether it is the one with alpha.
inline uint32_t render_efb_format() { return g_rs.bp[BP_PE_CONTROL] & 7; }
inline bool render_efb_has_alpha() { return render_efb_format() == 1; }

// The low `bits` of v as a signed number.
inline int32_t render_sext(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// What executing the records does beyond keeping g_rs. The renderer fills these
// in; an empty entry does nothing (a read-back then answers zeros).
struct RenderActions {
    // s sub-draws at `subs`: each u32 vertex count v, then v 132-byte vertices.
    void (*draw)(uint8_t primitive, uint8_t mask, const uint8_t* subs, uint32_t s) = nullptr;
    // levels RGBA8 levels back to back, level l max(w >> l, 1) x max(h >> l, 1).
    void (*texture_upload)(uint32_t id, int width, int height, int levels, const uint8_t* pixels) = nullptr;
    // BP 0x52 was recorded: g_rs.bp holds the copy's registers.
    void (*efb_copy)() = nullptr;
    // The whole frame buffer, 640 x 528: colour as A << 24 | R << 16 | G << 8 | B, and depth.
    void (*efb_read)(uint32_t* argb, uint32_t* z) = nullptr;
    // A texture copy, width x height RGBA8.
    void (*copy_read)(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba) = nullptr;
    void (*present)() = nullptr;
};

extern RenderActions g_render;

// Executes n bytes of records in order. A byte that is no record kind is fatal.
void render_execute(const uint8_t* records, size_t n);
