// Which register fields decide the program, and the key made of them.
#include "gx/gx_shader.h"

#include <cstring>

#include "gx/gx_vertex.h"

namespace {

// Reduces the register state to the fields that shape the shader text, then packs them into a byte
// string. gx_shader_regs appends through RegList to the caller's array, relying on the room the
// header asks for, and gx_shader_key turns that list into eight bytes per entry. A field the
// generators start to read must be added here, or configurations with different text would share a
// key.
struct RegList {
    GxShaderReg* out;
    int n = 0;
    void add(char kind, uint16_t reg, uint32_t value) { out[n++] = GxShaderReg{uint8_t(kind), reg, value}; }
};

}  // namespace

int gx_shader_regs(const uint32_t* bp, const uint32_t* xf, uint8_t mask, GxShaderReg* out) {
    RegList l{out};
    const uint32_t chans = xf[0x1009] & 3, gens = xf[0x103F] & 0xF;
    l.add('x', 0x1009, chans);
    l.add('x', 0x103F, gens);
    l.add('x', 0x1012, xf[0x1012] & 1);
    l.add('v', 0, mask & VTX_HAS_COLOR1);
    if (chans >= 1) {
        l.add('x', 0x100E, xf[0x100E]);
        l.add('x', 0x1010, xf[0x1010]);
    }
    if (chans >= 2) {
        l.add('x', 0x100F, xf[0x100F]);
        l.add('x', 0x1011, xf[0x1011]);
    }
    // Up to 15 generators can be asked for; the vertex shader makes eight.
    for (uint32_t i = 0; i < gens && i < 8; i++) {
        l.add('x', uint16_t(0x1040 + i), xf[0x1040 + i]);
        // Only the normalise flag is baked into the text; the matrix index in the low bits is read
        // from the uniform block at run time.
        l.add('x', uint16_t(0x1050 + i), xf[0x1050 + i] & 0x100);
    }
    l.add('b', 0x00, bp[0x00] & 0x73C0F);
    const uint32_t stages = ((bp[0x00] >> 10) & 0xF) + 1;
    for (uint32_t k = 0; k < stages; k++) {
        l.add('b', uint16_t(0xC0 + 2 * k), bp[0xC0 + 2 * k]);
        l.add('b', uint16_t(0xC1 + 2 * k), bp[0xC1 + 2 * k]);
        l.add('b', uint16_t(0x10 + k), bp[0x10 + k]);
    }
    // Rounds up because two stages share a word: three stages need two.
    for (uint32_t r = 0; r < (stages + 1) / 2; r++) l.add('b', uint16_t(0x28 + r), bp[0x28 + r]);
    for (uint16_t r = 0xF6; r <= 0xFD; r++) l.add('b', r, bp[r]);
    l.add('b', 0xF3, bp[0xF3] & 0xFFFF0000);
    l.add('b', 0x27, bp[0x27]);
    l.add('b', 0x42, bp[0x42] & 0x100);
    const uint32_t fog = (bp[0xF1] >> 21) & 7;
    // With fog off the other bits change nothing, so zeroing them avoids needless extra programs.
    l.add('b', 0xF1, fog ? bp[0xF1] & 0xF00000 : 0);
    if (fog) l.add('b', 0xE8, bp[0xE8] & 0x400);
    return l.n;
}

std::string gx_shader_key(const uint32_t* bp, const uint32_t* xf, uint8_t mask) {
    GxShaderReg regs[GX_SHADER_REGS_MAX];
    const int n = gx_shader_regs(bp, xf, mask, regs);
    std::string key(size_t(n) * 8, '\0');
    for (int i = 0; i < n; i++) {
        const uint32_t head = regs[i].reg | uint32_t(regs[i].kind) << 16;
        std::memcpy(&key[size_t(i) * 8], &head, 4);
        std::memcpy(&key[size_t(i) * 8 + 4], &regs[i].value, 4);
    }
    return key;
}
