// The vertex format of a draw from the CP registers: the vertex descriptor
// (0x50, 0x60), the attribute tables A, B, C of the format (0x70+n, 0x80+n,
// 0x90+n), the arrays (0xA0+k, 0xB0+k) and the default matrix indices (0x30, 0x40).
#include "gx/gx_reg_names.h"
#include "gx/gx_vertex.h"

namespace {

uint32_t bits(uint32_t word, int first, int count) { return (word >> first) & ((1u << count) - 1); }

constexpr uint8_t k_color_size[8] = {2, 3, 4, 2, 3, 4, 4, 4};

float frac_scale(uint32_t frac) { return 1.0f / float(1u << frac); }

// Where coordinate k keeps its fields: the element-count bit (the format
// follows it) and the fixed-point shift.
struct TexFields {
    uint8_t word, elements_bit, frac_word, frac_bit;   // word: 0 A, 1 B, 2 C
};
constexpr TexFields k_tex_fields[8] = {
    {0, 21, 0, 25}, {1, 0, 1, 4},   {1, 9, 1, 13},  {1, 18, 1, 22},
    {1, 27, 2, 0},  {2, 5, 2, 9},   {2, 14, 2, 18}, {2, 23, 2, 27},
};

uint32_t index_bytes(uint8_t type) { return type == VTX_INDEX8 ? 1 : 2; }

// Type, array and stream bytes for an attribute whose direct size is known.
void place(VtxAttr& a, uint32_t type, const uint32_t* cp, int array, uint32_t direct_bytes) {
    a.type = uint8_t(type);
    a.base = cp[CP_ARRAY_BASE + array];
    a.stride = cp[CP_ARRAY_STRIDE + array];
    a.bytes = uint8_t(type == VTX_ABSENT ? 0 : type == VTX_DIRECT ? direct_bytes : index_bytes(a.type));
}

}  // namespace

VtxFmt gx_vtx_format(const uint32_t* cp, int n) {
    n &= 7;
    VtxFmt f;
    f.vcd_lo = cp[CP_VCD_LO];
    f.vcd_hi = cp[CP_VCD_HI];
    const uint32_t word[3] = {cp[CP_VAT_A + n], cp[CP_VAT_B + n], cp[CP_VAT_C + n]};
    const uint32_t a = word[0];

    f.pos.elements = uint8_t(2 + bits(a, 0, 1));
    f.pos.format = uint8_t(bits(a, 1, 3));
    f.pos.scale = frac_scale(bits(a, 4, 5));
    place(f.pos, bits(f.vcd_lo, 9, 2), cp, 0, f.pos.elements * gx_component_size(f.pos.format));

    f.nbt = bits(a, 9, 1);
    f.normal.elements = f.nbt ? 9 : 3;
    f.normal.format = uint8_t(bits(a, 10, 3));
    f.normal.scale = f.normal.format == 4 ? 1.0f : f.normal.format <= 1 ? 1.0f / 64 : 1.0f / 16384;
    place(f.normal, bits(f.vcd_lo, 11, 2), cp, 1, f.normal.elements * gx_component_size(f.normal.format));
    if (f.nbt && bits(a, 31, 1) && f.normal.type >= VTX_INDEX8) {
        f.nbt_index3 = true;
        f.normal.bytes *= 3;
    }

    for (int c = 0; c < 2; ++c) {
        VtxAttr& col = f.color[c];
        col.format = uint8_t(bits(a, 14 + 4 * c, 3));
        place(col, bits(f.vcd_lo, 13 + 2 * c, 2), cp, 2 + c, k_color_size[col.format]);
    }

    for (int k = 0; k < 8; ++k) {
        const TexFields& t = k_tex_fields[k];
        VtxAttr& tex = f.tex[k];
        tex.elements = uint8_t(1 + bits(word[t.word], t.elements_bit, 1));
        tex.format = uint8_t(bits(word[t.word], t.elements_bit + 1, 3));
        tex.scale = frac_scale(bits(word[t.frac_word], t.frac_bit, 5));
        place(tex, bits(f.vcd_hi, 2 * k, 2), cp, 4 + k, tex.elements * gx_component_size(tex.format));
    }

    f.mtx_default[0] = uint8_t(bits(cp[CP_MTX_INDEX_A], 0, 6));
    for (int k = 0; k < 4; ++k) {
        f.mtx_default[1 + k] = uint8_t(bits(cp[CP_MTX_INDEX_A], 6 + 6 * k, 6));
        f.mtx_default[5 + k] = uint8_t(bits(cp[CP_MTX_INDEX_B], 6 * k, 6));
    }

    f.mask = uint8_t((f.color[0].type ? VTX_HAS_COLOR0 : 0) | (f.color[1].type ? VTX_HAS_COLOR1 : 0) |
                     (f.normal.type ? VTX_HAS_NORMAL | (f.nbt ? VTX_HAS_NBT : 0) : 0));

    f.size = uint32_t(__builtin_popcount(f.vcd_lo & 0x1FF)) + f.pos.bytes + f.normal.bytes +
             f.color[0].bytes + f.color[1].bytes;
    for (const VtxAttr& tex : f.tex) f.size += tex.bytes;
    return f;
}
