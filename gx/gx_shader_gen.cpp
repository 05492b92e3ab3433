// The generator's entry: both sources, and the salt that keeps cached binaries
// from matching when a tester asks for fresh programs.
#include <cstdarg>
#include <cstdio>

#include "gx/gx_shader.h"
#include "gx/gx_shader_text.h"
#include "platform/platform.h"

void shader_append(std::string& s, const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0) s.append(buf, n < int(sizeof buf) ? size_t(n) : sizeof buf - 1);
}

void gx_shader_gen(const uint32_t* bp, const uint32_t* xf, uint8_t mask, std::string& vs, std::string& fs) {
    static const char* const salt = pf_getenv("TOVRIK_SHADERSALT");
    vs.clear();
    fs.clear();
    vertex_shader(xf, mask, vs);
    fragment_shader(bp, fs);
    if (salt) {
        // Only the first line: the salt stays a comment whatever it holds.
        std::string line = salt;
        line = "// " + line.substr(0, line.find_first_of("\r\n")) + "\n";
        vs += line;
        fs += line;
    }
}
