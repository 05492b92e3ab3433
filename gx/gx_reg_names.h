// The numbers of the BP and CP registers the pipeline acts on.
#pragma once

#include <cstdint>

enum GxBpReg : uint8_t {
    BP_GENMODE = 0x00,        // texture generator, TEV and indirect stage counts
    BP_IND_REFS = 0x27,       // indirect stages: map and coordinate, 6 bits each
    BP_TEV_ORDER = 0x28,      // 0x28..0x2F: two TEV stages each
    BP_DRAW_DONE = 0x45,
    BP_PE_TOKEN = 0x47,
    BP_PE_TOKEN_INT = 0x48,
    BP_COPY_SIZE = 0x4A,      // copy source width and height
    BP_COPY_DEST = 0x4B,
    BP_COPY_EXECUTE = 0x52,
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
    BP_TEV_Z_ENV = 0xF4,
    BP_MASK = 0xFE,           // the write mask of the next BP load
};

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
