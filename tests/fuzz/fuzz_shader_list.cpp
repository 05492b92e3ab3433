// Shader list lines on arbitrary text, one line at a time as a start reads
// them: a line that parses generates its program, and the line made again from
// its registers parses too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gx/gx_shader.h"
#include "render/render_shader_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> bp(256), xf(0x1058);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        uint8_t mask = 0;
        if (!list_parse(line, bp.data(), xf.data(), mask)) continue;
        std::string vs, fs;
        if (!list_source(line, vs, fs) || vs.empty() || fs.empty()) __builtin_trap();
        GxShaderReg regs[GX_SHADER_REGS_MAX];
        const int n = gx_shader_regs(bp.data(), xf.data(), mask, regs);
        if (n > GX_SHADER_REGS_MAX || !list_parse(list_line(regs, n), bp.data(), xf.data(), mask)) __builtin_trap();
    }
    return 0;
}
