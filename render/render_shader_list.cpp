// Lines of the shader list. A line is read back into registers that are zero
// wherever it says nothing, so a line only regenerates its program when the
// register list holds every field the generator reads.
#include "render/render_shader_list.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Upper- or lower-case hex digits, at least one and at most eight.
bool parse_hex(std::string_view s, uint32_t& out) {
    // Eight digits fill 32 bits exactly, so the shift below loses none.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | uint32_t(d);
    }
    out = v;
    return true;
}

bool parse_token(std::string_view t, uint32_t* bp, uint32_t* xf, uint8_t& mask) {
    const size_t eq = t.find('=');
    // A token is a kind letter, a register in hex, an equals sign and a value: b28=1A sets
    // bp[0x28] to 0x1A.
    if (eq == std::string_view::npos || t.empty()) return false;
    uint32_t value;
    if (!parse_hex(t.substr(eq + 1), value)) return false;
    const char kind = t[0];
    if (kind == 'v') {
        // The mask has no register number, so the equals sign must follow the v directly.
        if (eq != 1 || value > 0xFF) return false;
        mask = uint8_t(value);
        return true;
    }
    uint32_t reg;
    if (!parse_hex(t.substr(1, eq - 1), reg)) return false;
    if (kind == 'b' && reg < 256) {
        bp[reg] = value;
        return true;
    }
    // The bounds keep a damaged line from writing outside the caller's arrays.
    if (kind == 'x' && reg >= 0x1000 && reg < 0x1058) {
        xf[reg] = value;
        return true;
    }
    return false;
}

}  // namespace

std::string list_line(const GxShaderReg* regs, int n) {
    std::string line;
    char token[32];
    for (int i = 0; i < n; ++i) {
        // Must stay in step with parse_token, which refuses a v with a register number.
        if (regs[i].kind == 'v')
            std::snprintf(token, sizeof token, "v=%X", unsigned(regs[i].value));
        else
            std::snprintf(token, sizeof token, "%c%02X=%X", char(regs[i].kind), unsigned(regs[i].reg),
                          unsigned(regs[i].value));
        if (i) line += ' ';
        line += token;
    }
    return line;
}

bool list_parse(std::string_view line, uint32_t* bp, uint32_t* xf, uint8_t& mask) {
    // The arrays must hold 256 and 0x1058 words. After a failure they may keep values from the
    // tokens already read.
    std::fill(bp, bp + 256, 0u);
    std::fill(xf, xf + 0x1058, 0u);
    mask = 0;
    if (line.empty()) return false;
    for (size_t at = 0;;) {
        // Exactly one space separates tokens: a doubled or trailing one yields an empty token,
        // which fails the whole line.
        const size_t end = line.find(' ', at);
        if (!parse_token(line.substr(at, end == std::string_view::npos ? end : end - at), bp, xf, mask)) return false;
        if (end == std::string_view::npos) return true;
        at = end + 1;
    }
}

bool list_source(std::string_view line, std::string& vs, std::string& fs) {
    std::vector<uint32_t> bp(256), xf(0x1058);
    uint8_t mask = 0;
    // On failure vs and fs are left as they were.
    if (!list_parse(line, bp.data(), xf.data(), mask)) return false;
    gx_shader_gen(bp.data(), xf.data(), mask, vs, fs);
    return true;
}
