// Programs by key: generated, compiled and linked on first use and kept for
// the rest of the run. A key whose program cannot be built maps to 0, so its
// draws are skipped without building it again.
#include <cstdio>
#include <string>
#include <unordered_map>

#include "gx/gx_shader.h"
#include "platform/platform.h"
#include "render/render_gl.h"

namespace {

std::unordered_map<std::string, GLuint> programs;
const char* const k_shader_dump = pf_getenv("TOVRIK_SHADERDUMP");

void dump_sources(uint64_t number, const std::string& vs, const std::string& fs) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/prog_%llu.glsl", k_shader_dump, (unsigned long long)number);
    if (std::FILE* f = std::fopen(path, "wb")) {
        std::fprintf(f, "%s\n// ---- fragment\n%s", vs.c_str(), fs.c_str());
        std::fclose(f);
    }
}

}  // namespace

GLuint render_program(const uint32_t* bp, const uint32_t* xf, uint8_t mask) {
    std::string key = gx_shader_key(bp, xf, mask);
    auto it = programs.find(key);
    if (it != programs.end()) return it->second;
    std::string vs, fs;
    gx_shader_gen(bp, xf, mask, vs, fs);
    const uint64_t number = g_gl.cnt[CNT_PROGRAMS]++;
    if (k_shader_dump) dump_sources(number, vs, fs);
    char what[32];
    std::snprintf(what, sizeof what, "program %llu", (unsigned long long)number);
    const GLuint prog = render_link(what, vs, fs);
    if (prog) ++g_gl.cnt[CNT_LINKED];
    programs.emplace(std::move(key), prog);
    return prog;
}
