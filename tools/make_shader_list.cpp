// Checks a recorded shader list against the shader generator and writes the
// list a game ships with:
//   make_shader_list RECORDED OUT
// Every line must parse, and the register list of the registers it sets must
// make the very same line again: a line the generator reads otherwise (a field
// added to or dropped from the register list) would regenerate another program
// than the one recorded, and the list must be recorded again.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gx/gx_shader.h"
#include "render/render_shader_list.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_shader_list RECORDED OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_shader_list: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint32_t> bp(256), xf(0x1058);
    std::set<std::string> seen;
    std::string out;
    int bad = 0, number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        uint8_t mask = 0;
        GxShaderReg regs[GX_SHADER_REGS_MAX];
        std::string vs, fs;
        const char* wrong = nullptr;
        if (!list_parse(line, bp.data(), xf.data(), mask))
            wrong = "not understood";
        else if (list_line(regs, gx_shader_regs(bp.data(), xf.data(), mask, regs)) != line)
            wrong = "the shader generator's registers give another line: record the list again";
        else if (!seen.insert(line).second)
            wrong = "listed twice";
        else if (!list_source(line, vs, fs) || vs.empty() || fs.empty())
            wrong = "no program";
        if (wrong) {
            std::fprintf(stderr, "make_shader_list: %s:%d: %s\n", argv[1], number, wrong);
            ++bad;
            continue;
        }
        out += line + "\n";
    }
    if (bad) return 1;
    std::ofstream f(argv[2], std::ios::binary | std::ios::trunc);
    f << out;
    return f ? 0 : 1;
}
