// Vertex formats and decoding: the CP vertex descriptor and attribute tables of
// one draw, the byte size of its vertices, and their expansion into GVtx.
#pragma once

#include <cstddef>
#include <cstdint>

// One decoded vertex, host byte order. The renderer feeds these straight into
// its vertex buffer, so the layout is fixed.
struct GVtx {
    float pos[3];           // z stays 0 for two-component positions
    float normal[3];
    float binormal[3];
    float tangent[3];
    float tex[8][2];        // s, t; t stays 0 for one-component coordinates
    uint8_t color[2][4];    // R, G, B, A; 255 each when absent
    uint8_t pos_mtx;        // matrix indices: from the stream or the CP defaults
    uint8_t tex_mtx[8];
    uint8_t reserved[3];
};
static_assert(sizeof(GVtx) == 132);
static_assert(offsetof(GVtx, pos) == 0);
static_assert(offsetof(GVtx, normal) == 12);
static_assert(offsetof(GVtx, binormal) == 24);
static_assert(offsetof(GVtx, tangent) == 36);
static_assert(offsetof(GVtx, tex) == 48);
static_assert(offsetof(GVtx, color) == 112);
static_assert(offsetof(GVtx, pos_mtx) == 120);
static_assert(offsetof(GVtx, tex_mtx) == 121);
static_assert(offsetof(GVtx, reserved) == 129);

// How an attribute appears in the vertex stream.
enum VtxAttrType : uint8_t { VTX_ABSENT = 0, VTX_DIRECT = 1, VTX_INDEX8 = 2, VTX_INDEX16 = 3 };

// Bits of the attribute mask decode_vertices returns.
constexpr uint8_t VTX_HAS_COLOR0 = 1, VTX_HAS_COLOR1 = 2, VTX_HAS_NORMAL = 4, VTX_HAS_NBT = 8;

// Bytes of one component of format u8, s8 (1), u16, s16 (2) or f32 (4; 5..7 read as f32).
inline uint32_t gx_component_size(uint32_t format) { return format <= 1 ? 1 : format <= 3 ? 2 : 4; }

struct VtxAttr {
    uint8_t type = VTX_ABSENT;
    uint8_t format = 0;        // component format (u8, s8, u16, s16, f32) or colour format
    uint8_t elements = 0;      // components read (position 2/3, normal 3/9, coordinate 1/2); 0 for colours
    uint8_t bytes = 0;         // taken from the stream per vertex
    float scale = 1.0f;        // for integer components
    uint32_t base = 0, stride = 0;   // the attribute's array, for indexed types
};

// The format of one draw, built from the CP registers once per draw command.
struct VtxFmt {
    uint32_t vcd_lo = 0, vcd_hi = 0;
    VtxAttr pos, normal, color[2], tex[8];
    bool nbt = false;          // normal, binormal and tangent
    bool nbt_index3 = false;   // NBT read through three indices (indexed normals only)
    uint8_t mtx_default[9] = {};   // position, then texture 0..7
    uint8_t mask = 0;          // VTX_HAS_* bits
    uint32_t size = 0;         // bytes of one vertex in the stream
};

// cp: the 256-word CP register file; n: vertex format 0..7.
VtxFmt gx_vtx_format(const uint32_t* cp, int n);

// Bytes of one vertex in the stream.
inline uint32_t gx_vtx_size(const VtxFmt& f) { return f.size; }

// Decodes count vertices from src (exactly count * gx_vtx_size(f) bytes) into
// out, reading indexed attributes from guest memory. Returns the attribute mask.
uint8_t decode_vertices(const VtxFmt& f, const uint8_t* src, uint32_t count, GVtx* out);
