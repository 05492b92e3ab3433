// The numbers of the BP and CP registers the pipeline acts on.
#pragma once

#include <cstdint>

enum GxBpReg : uint8_t {
    BP_GENMODE = 0x00,        // texture generator, TEV and indirect stage counts
    BP_IND_MTX = 0x06,        // 0x06..0x0E: three indirect matrices, three registers each
    BP_SCISSOR_TL = 0x20,     // scissor top (bits 0-10) and left (12-22)
    BP_SCISSOR_BR = 0x21,     // scissor bottom and right
    BP_IND_SCALE = 0x25,      // 0x25, 0x26: coordinate scales of two indirect stages each
    BP_IND_REFS = 0x27,       // indirect stages: map and coordinate, 6 bits each
    BP_TEV_ORDER = 0x28,      // 0x28..0x2F: two TEV stages each
    BP_TEX_COORD_S = 0x30,    // 0x30 + 2k, 0x31 + 2k: texture coordinate k's s and t scale
    BP_TEX_COORD_T = 0x31,
    BP_ZMODE = 0x40,          // depth test, function and update
    BP_BLEND_MODE = 0x41,     // blending, logic op and the colour and alpha update
    BP_CONST_ALPHA = 0x42,    // destination alpha
    BP_PE_CONTROL = 0x43,     // EFB pixel format (bits 0-2)
    BP_DRAW_DONE = 0x45,
    BP_PE_TOKEN = 0x47,
    BP_PE_TOKEN_INT = 0x48,
    BP_COPY_SOURCE = 0x49,    // copy source left and top
    BP_COPY_SIZE = 0x4A,      // copy source width and height
    BP_COPY_DEST = 0x4B,
    BP_CLEAR_AR = 0x4F,       // copy clear colour and depth
    BP_CLEAR_GB = 0x50,
    BP_CLEAR_Z = 0x51,
    BP_COPY_EXECUTE = 0x52,
    BP_SCISSOR_OFFSET = 0x59,
    BP_TMEM_PRELOAD = 0x63,
    BP_PALETTE_SOURCE = 0x64,
    BP_PALETTE_LOAD = 0x65,
    BP_TEX_INVALIDATE = 0x66,
    // Texture map blocks: see gx_map_offset for where each map's register lies.
    BP_TEX_MODE0 = 0x80,
    BP_TEX_MODE1 = 0x84,
    BP_TEX_IMAGE0 = 0x88,
    BP_TEX_IMAGE1 = 0x8C,
    BP_TEX_IMAGE3 = 0x94,
    BP_TEX_PALETTE = 0x98,
    BP_TEV_COLOR = 0xE0,      // 0xE0..0xE7: TEV colour registers and konst colours, two each
    BP_TEV_COLOR_END = 0xE7,
    BP_FOG_RANGE = 0xE8,
    BP_FOG_RANGE_K = 0xE9,    // 0xE9..0xED: two range factors each
    BP_FOG_A = 0xEE,
    BP_FOG_B_MAG = 0xEF,
    BP_FOG_B_EXP = 0xF0,
    BP_FOG_C = 0xF1,          // also the fog type (bits 21-23)
    BP_FOG_COLOR = 0xF2,
    BP_ALPHA_COMPARE = 0xF3,
    BP_TEV_Z_ENV = 0xF4,
    BP_MASK = 0xFE,           // the write mask of the next BP load
};

// Texture map registers: each block (BP 0x80, 0x84, ..., 0x98) holds maps 0-3
// at block + map and maps 4-7 at block + 0x20 + (map - 4).
inline uint32_t gx_map_offset(uint32_t map) { return map < 4 ? map : map + 0x1C; }
inline uint32_t gx_map_of_reg(uint32_t r) { return (r & 3) + (r >= 0xA0 ? 4 : 0); }

enum GxCpReg : uint8_t {
    CP_MTX_INDEX_A = 0x30,
    CP_MTX_INDEX_B = 0x40,
    CP_VCD_LO = 0x50,
    CP_VCD_HI = 0x60,
    CP_VAT_A = 0x70,          // 0x70..0x77, one per vertex format; likewise B and C
    CP_VAT_B = 0x80,
    CP_VAT_C = 0x90,
    CP_ARRAY_BASE = 0xA0,     // 0xA0..0xAF, one per array; likewise the strides
    CP_ARRAY_STRIDE = 0xB0,
    CP_XF_ARRAY = 12,         // arrays 12..15 feed the indexed XF loads
};
