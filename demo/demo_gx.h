// The graphics hardware as the demo's code sees it: the write-gather pipe,
// the command opcodes, and the register numbers and fields it programs.
#pragma once

#include <cstdint>
#include <cstring>

#include "demo/demo_guest.h"

// ---- The write-gather pipe: every store here goes into the command FIFO ----

constexpr uint32_t DEMO_GX_PIPE = 0xCC008000;

inline void demo_wgp8(uint32_t v) { ppc_io_write(DEMO_GX_PIPE, v & 0xFF, 1); }
inline void demo_wgp16(uint32_t v) { ppc_io_write(DEMO_GX_PIPE, v & 0xFFFF, 2); }
inline void demo_wgp32(uint32_t v) { ppc_io_write(DEMO_GX_PIPE, v, 4); }
inline void demo_wgpf(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    demo_wgp32(v);
}

// Big-endian floats in guest memory.
inline float demo_rf(uint32_t a) {
    uint32_t v = demo_r32(a);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline void demo_wf(uint32_t a, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    demo_w32(a, v);
}

// Physical address of a cached guest address, as the graphics hardware takes it.
constexpr uint32_t demo_phys(uint32_t a) { return a & 0x3FFFFFFF; }

// ---- Opcodes ----

constexpr uint32_t DEMO_GX_NOP = 0x00, DEMO_GX_LOAD_CP = 0x08, DEMO_GX_LOAD_XF = 0x10,
                   DEMO_GX_LOAD_XF_INDEXED_A = 0x20, DEMO_GX_LOAD_XF_INDEXED_B = 0x28,
                   DEMO_GX_CALL_LIST = 0x40, DEMO_GX_LOAD_BP = 0x61;
constexpr uint32_t DEMO_GX_QUADS = 0x80, DEMO_GX_TRIANGLES = 0x90, DEMO_GX_STRIP = 0x98, DEMO_GX_FAN = 0xA0;

// ---- Processor-interface FIFO, command-processor and pixel-engine registers ----

constexpr uint32_t DEMO_PI_FIFO_BASE = 0xCC00300C, DEMO_PI_FIFO_END = 0xCC003010, DEMO_PI_FIFO_WPTR = 0xCC003014;
constexpr uint32_t DEMO_CP_CONTROL = 0xCC000002,
                   DEMO_CP_FIFO_BASE_LO = 0xCC000020, DEMO_CP_FIFO_BASE_HI = 0xCC000022,
                   DEMO_CP_FIFO_END_LO = 0xCC000024, DEMO_CP_FIFO_END_HI = 0xCC000026,
                   DEMO_CP_FIFO_HIGH_LO = 0xCC000028, DEMO_CP_FIFO_HIGH_HI = 0xCC00002A,
                   DEMO_CP_FIFO_LOW_LO = 0xCC00002C, DEMO_CP_FIFO_LOW_HI = 0xCC00002E;
constexpr uint16_t DEMO_CP_READ_ENABLE = 0x01, DEMO_CP_LINK_ENABLE = 0x10;
constexpr uint32_t DEMO_PE_CONTROL = 0xCC00100A;
constexpr uint16_t DEMO_PE_TOKEN_ENABLE = 0x01, DEMO_PE_FINISH_ENABLE = 0x02, DEMO_PE_TOKEN_PENDING = 0x04,
                   DEMO_PE_FINISH_PENDING = 0x08;

// ---- CP registers (load-CP command) ----

constexpr uint32_t DEMO_CP_MATINDEX_A = 0x30, DEMO_CP_MATINDEX_B = 0x40, DEMO_CP_VCD_LO = 0x50,
                   DEMO_CP_VCD_HI = 0x60, DEMO_CP_VAT_A = 0x70, DEMO_CP_VAT_B = 0x80, DEMO_CP_VAT_C = 0x90,
                   DEMO_CP_ARRAY_BASE = 0xA0, DEMO_CP_ARRAY_STRIDE = 0xB0;
// Arrays: position 0, normal 1, colour 0 2, texture coordinate 0 4; 12 and 13 feed indexed XF loads.
constexpr uint32_t DEMO_ARRAY_POSITION = 0, DEMO_ARRAY_NORMAL = 1, DEMO_ARRAY_COLOUR = 2, DEMO_ARRAY_TEXCOORD = 4,
                   DEMO_ARRAY_XF_A = 12, DEMO_ARRAY_XF_B = 13;
// Vertex descriptor: attribute types.
constexpr uint32_t DEMO_VCD_NONE = 0, DEMO_VCD_DIRECT = 1, DEMO_VCD_INDEX8 = 2, DEMO_VCD_INDEX16 = 3;
constexpr uint32_t demo_vcd_lo(uint32_t pos, uint32_t nrm, uint32_t col0) { return pos << 9 | nrm << 11 | col0 << 13; }
// The vertex formats the scene uses.
constexpr uint32_t DEMO_FMT_TORUS = 0, DEMO_FMT_FLOAT_RGBA8 = 1, DEMO_FMT_FLOAT_RGB565 = 2, DEMO_FMT_FLOOR = 3;
// Component formats and colour formats.
constexpr uint32_t DEMO_COMP_U8 = 0, DEMO_COMP_S8 = 1, DEMO_COMP_U16 = 2, DEMO_COMP_S16 = 3, DEMO_COMP_F32 = 4;
constexpr uint32_t DEMO_COL_RGB565 = 0, DEMO_COL_RGBA4 = 3, DEMO_COL_RGBA8 = 5;
// Attribute table A: xyz positions, a normal, an RGBA colour 0, an st texture coordinate 0.
constexpr uint32_t demo_vat_a(uint32_t pos_fmt, uint32_t pos_frac, uint32_t nrm_fmt, uint32_t col_fmt,
                              uint32_t col_rgba, uint32_t tex_fmt, uint32_t tex_frac) {
    return 1u | pos_fmt << 1 | pos_frac << 4 | nrm_fmt << 10 | col_rgba << 13 | col_fmt << 14 | 1u << 21 |
           tex_fmt << 22 | tex_frac << 25;
}

// Matrix slots: position matrix n at XF 12n (index 3n), its normal matrix at
// 0x400 + 9n; the texture matrix slot 60 holds the identity.
constexpr uint32_t DEMO_MTX_SLOT_FLOOR = 0, DEMO_MTX_SLOT_TORUS = 1, DEMO_MTX_SLOT_SCREEN = 2;
constexpr uint32_t demo_pos_index(uint32_t slot) { return 3 * slot; }
constexpr uint32_t demo_pos_xf(uint32_t slot) { return 12 * slot; }
constexpr uint32_t demo_nrm_xf(uint32_t slot) { return 0x400 + 9 * slot; }
constexpr uint32_t DEMO_TEXMTX_IDENTITY = 60;
// The torus's scrolling texture matrix.
constexpr uint32_t DEMO_TEXMTX_SCROLL = 57;
// The perspective projection's near and far planes (the fog's parameters depend on them).
constexpr float DEMO_NEAR = 0.5f, DEMO_FAR = 50.0f;

// ---- XF registers ----

constexpr uint32_t DEMO_XF_LIGHT0 = 0x600, DEMO_XF_VTX_SPEC = 0x1008, DEMO_XF_CHANNELS = 0x1009,
                   DEMO_XF_AMBIENT0 = 0x100A, DEMO_XF_MATERIAL0 = 0x100C, DEMO_XF_COLOUR0_CTRL = 0x100E,
                   DEMO_XF_ALPHA0_CTRL = 0x1010, DEMO_XF_DUAL_TEX = 0x1012, DEMO_XF_MATINDEX_A = 0x1018,
                   DEMO_XF_MATINDEX_B = 0x1019, DEMO_XF_VIEWPORT = 0x101A, DEMO_XF_PROJECTION = 0x1020,
                   DEMO_XF_TEXGENS = 0x103F, DEMO_XF_TEXGEN0 = 0x1040, DEMO_XF_POST_TEXGEN0 = 0x1050;
// Channel control: material from the vertex, lighting with light 0, clamped diffuse.
constexpr uint32_t DEMO_CHAN_VERTEX = 0x001, DEMO_CHAN_LIT = 0x002 | 0x004 | 2u << 7;
// Texture generator 0: a regular 2 x 4 transform of texture coordinate 0.
constexpr uint32_t DEMO_TEXGEN_TEX0 = 5u << 7;

// ---- BP registers ----

constexpr uint32_t DEMO_BP_GENMODE = 0x00, DEMO_BP_IND_CMD = 0x10, DEMO_BP_SCISSOR_TL = 0x20,
                   DEMO_BP_SCISSOR_BR = 0x21, DEMO_BP_IND_REFS = 0x27, DEMO_BP_TEV_ORDER = 0x28,
                   DEMO_BP_SSIZE = 0x30, DEMO_BP_TSIZE = 0x31, DEMO_BP_ZMODE = 0x40, DEMO_BP_BLEND = 0x41,
                   DEMO_BP_PE_CONTROL = 0x43, DEMO_BP_DRAW_DONE = 0x45, DEMO_BP_COPY_SRC = 0x49,
                   DEMO_BP_COPY_SIZE = 0x4A, DEMO_BP_COPY_DEST = 0x4B, DEMO_BP_COPY_STRIDE = 0x4D,
                   DEMO_BP_CLEAR_AR = 0x4F, DEMO_BP_CLEAR_GB = 0x50, DEMO_BP_CLEAR_Z = 0x51,
                   DEMO_BP_COPY_EXECUTE = 0x52, DEMO_BP_SCISSOR_OFFSET = 0x59, DEMO_BP_TLUT_SOURCE = 0x64,
                   DEMO_BP_TLUT_LOAD = 0x65, DEMO_BP_TEX_INVALIDATE = 0x66, DEMO_BP_TEX_MODE0 = 0x80,
                   DEMO_BP_TEX_MODE1 = 0x84, DEMO_BP_TEX_IMAGE0 = 0x88, DEMO_BP_TEX_IMAGE1 = 0x8C,
                   DEMO_BP_TEX_IMAGE2 = 0x90, DEMO_BP_TEX_IMAGE3 = 0x94, DEMO_BP_TEX_TLUT = 0x98,
                   DEMO_BP_TEV_COLOUR_ENV = 0xC0, DEMO_BP_TEV_ALPHA_ENV = 0xC1, DEMO_BP_TEV_REG_LO = 0xE0,
                   DEMO_BP_TEV_REG_HI = 0xE1, DEMO_BP_ALPHA_COMPARE = 0xF3, DEMO_BP_ZTEX = 0xF4,
                   DEMO_BP_KONST_SEL = 0xF6, DEMO_BP_MASK = 0xFE;
constexpr uint32_t DEMO_BP_IND_MTX = 0x06, DEMO_BP_IND_SCALE = 0x25, DEMO_BP_FOG_RANGE = 0xE8, DEMO_BP_FOG_A = 0xEE,
                   DEMO_BP_FOG_B_MAG = 0xEF, DEMO_BP_FOG_B_SHIFT = 0xF0, DEMO_BP_FOG_TYPE = 0xF1,
                   DEMO_BP_FOG_COLOUR = 0xF2;
// Alpha compare: functions 0..7 (never, less, equal, lequal, greater, nequal, gequal, always), logic 0 = and.
constexpr uint32_t demo_alpha_compare(uint32_t comp0, uint32_t ref0, uint32_t comp1, uint32_t ref1) {
    return comp0 << 16 | comp1 << 19 | ref1 << 8 | ref0;
}
constexpr uint32_t DEMO_ALPHA_GREATER = 4, DEMO_ALPHA_ALWAYS = 7;
// Generation mode: texture generators, colour channels, TEV stages, cull mode, indirect stages.
constexpr uint32_t demo_genmode(uint32_t texgens, uint32_t stages, uint32_t cull, uint32_t indirect) {
    return texgens | 1u << 4 | (stages - 1) << 10 | cull << 14 | indirect << 16;
}
// A texture map's register: maps 0..3 at base + map, maps 4..7 at base + 0x20 + map - 4.
constexpr uint32_t demo_tex_reg(uint32_t base, uint32_t map) { return map < 4 ? base + map : base + 0x1C + map; }
// Z: test with less-or-equal and update.
constexpr uint32_t DEMO_ZMODE_ON = 0x01 | 3u << 1 | 0x10, DEMO_ZMODE_UPDATE = 0x10;
// Blending: colour and alpha update, optionally source alpha over.
constexpr uint32_t DEMO_BLEND_NONE = 0x18, DEMO_BLEND_ALPHA = 0x18 | 0x01 | 5u << 5 | 4u << 8;
// Scissor and viewport coordinates start at this offset.
constexpr uint32_t DEMO_GX_ORIGIN = 342;
constexpr uint32_t DEMO_EFB_W = 640, DEMO_EFB_H = 480;
// Copy execute: clamp top and bottom, target format, half size, clear, to the XFB.
constexpr uint32_t DEMO_COPY_CLAMP = 0x3, DEMO_COPY_RGB565 = 4u << 4, DEMO_COPY_HALF = 0x200,
                   DEMO_COPY_CLEAR = 0x800, DEMO_COPY_TO_XFB = 0x4000;

// TEV colour inputs and alpha inputs.
constexpr uint32_t DEMO_CC_CPREV = 0, DEMO_CC_C0 = 2, DEMO_CC_TEXC = 8, DEMO_CC_RASC = 10, DEMO_CC_KONST = 14,
                   DEMO_CC_ZERO = 15;
constexpr uint32_t DEMO_CA_APREV = 0, DEMO_CA_TEXA = 4, DEMO_CA_RASA = 5, DEMO_CA_ZERO = 7;
// One combiner, d + (1 - c) a + c b, clamped, into PREV.
constexpr uint32_t demo_tev_colour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return d | c << 4 | b << 8 | a << 12 | 1u << 19;
}
constexpr uint32_t demo_tev_alpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return d << 4 | c << 7 | b << 10 | a << 13 | 1u << 19;
}
// TEV order of one stage (the low half; an odd stage's goes 12 bits up).
constexpr uint32_t DEMO_CHANNEL_COLOUR0 = 0, DEMO_CHANNEL_ZERO = 7;
constexpr uint32_t DEMO_CC_TEXA = 9;
constexpr uint32_t demo_tev_order(uint32_t map, bool textured, uint32_t channel) {
    return map | 0u << 3 | (textured ? 0x40u : 0u) | channel << 7;
}
// Konst selects: K0..K3 as colour are 12..15; the swap tables' identity bits are kept.
constexpr uint32_t DEMO_KSEL_K0 = 12, DEMO_KSEL_K1 = 13;
constexpr uint32_t DEMO_SWAP_RG = 0x4, DEMO_SWAP_BA = 0xE;

// ---- Shared by the scene's flat draws ----

// A corner of a flat picture: screen position and texture coordinate (0 or 1).
struct DemoCorner {
    float x, y;
    uint32_t s, t;
};
// One direct vertex of the pictures' formats: float position, then RGBA8 and
// u8 texture coordinates, or RGB565 and u16 ones (8 fraction bits).
void demo_picture_vertex(uint32_t format, const DemoCorner& c, uint32_t rgba);
// A texture shown texel for pixel with its top left at (x, y): bound to map 0
// (mode 0 register value `mode0`: filters and wrap), TEV stage 0 passing its
// colour and alpha, one quad. The caller has set the stages and blending.
struct DemoShown {
    uint32_t image, format, w, h, mode0;
    float x, y;
};
void demo_texel_quad(PPCContext& ctx, uint32_t return_address, const DemoShown& shown);
