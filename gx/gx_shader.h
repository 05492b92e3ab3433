// GLSL programs for the transform unit and the texture environment: one program
// per register configuration. These functions only make text; the renderer
// compiles it. Inputs are the renderer's copies of the BP registers (256 words)
// and XF memory (0x1058 words) and the draw's attribute mask (VTX_HAS_* bits).
#pragma once

#include <cstdint>
#include <string>

// One entry of the register list that identifies a program.
struct GxShaderReg {
    uint8_t kind;      // 'x' XF word, 'b' BP register, 'v' vertex-attribute property
    uint16_t reg;      // XF address or BP register; 0 for 'v'
    uint32_t value;    // with the bits that do not change the program masked off
};
static_assert(sizeof(GxShaderReg) == 8);

// The list never holds more than 94 entries; callers give room for this many.
constexpr int GX_SHADER_REGS_MAX = 128;

// Fills out (room for GX_SHADER_REGS_MAX) and returns the entry count.
int gx_shader_regs(const uint32_t* bp, const uint32_t* xf, uint8_t mask, GxShaderReg* out);

// The program's key: per entry, u32 reg | kind << 16 then u32 value, host order.
std::string gx_shader_key(const uint32_t* bp, const uint32_t* xf, uint8_t mask);

// The vertex and fragment sources of the program for this configuration.
void gx_shader_gen(const uint32_t* bp, const uint32_t* xf, uint8_t mask, std::string& vs, std::string& fs);

// Byte sizes of the two uniform blocks: XFMem (binding 0) and PS (binding 1).
constexpr int GX_XF_BLOCK_BYTES = 0x1058 * 4;
constexpr int GX_PS_BLOCK_BYTES = 512;

// The PS block as the renderer fills it (std140 layout, binding 1).
struct GxPsBlock {
    int32_t reg[4][4];        // TEV registers PREV, C0, C1, C2 (RGBA)
    int32_t konst[4][4];      // TEV constant colours K0..K3
    int32_t alpha[4];         // alpha test references 0 and 1, destination alpha
    float texdim[8][4];       // xy: 1 / (map size x 128); zw: coordinate scale x 128
    int32_t indscale[4][4];   // per indirect stage: s and t shifts
    int32_t indmtx[6][4];     // indirect matrices, two rows each: a, b, c, shift
    int32_t fogi[4];          // B magnitude, B shift, colour 0xRRGGBB, internal scale
    float fogf[4];            // A, C, range centre, half width (EFB pixels)
    float fogk[3][4];         // range coefficients k0..k9, k9 again in the eleventh place
};
static_assert(sizeof(GxPsBlock) == GX_PS_BLOCK_BYTES);
