// Programs by key: generated, compiled and linked on first use and kept for
// the rest of the run. A key whose program cannot be built maps to 0, so its
// draws are skipped without building it again.
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "gx/gx_shader.h"
#include "platform/platform.h"
#include "render/render_gl.h"
#include "runtime/core.h"

namespace {

std::unordered_map<std::string, GLuint> programs;
// The program whose uniforms the next draw logs, or -1.
int64_t log_uniforms_of = -1;

// The dump folder, read at the first program built.
const char* shader_dump_dir() {
    static const char* const dir = pf_getenv("TOVRIK_SHADERDUMP");
    return dir;
}

void dump_sources(uint64_t number, const std::string& vs, const std::string& fs) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/prog_%llu.glsl", shader_dump_dir(), (unsigned long long)number);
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
    if (shader_dump_dir()) {
        dump_sources(number, vs, fs);
        log_uniforms_of = int64_t(number);
    }
    char what[32];
    std::snprintf(what, sizeof what, "program %llu", (unsigned long long)number);
    const GLuint prog = render_link(what, vs, fs);
    if (prog) ++g_gl.cnt[CNT_LINKED];
    programs.emplace(std::move(key), prog);
    return prog;
}

void render_program_forget() {
    for (const auto& [key, prog] : programs)
        if (prog) glDeleteProgram(prog);
    programs.clear();
    log_uniforms_of = -1;
}

void render_log_uniforms(const GxPsBlock& ps) {
    if (log_uniforms_of < 0) return;
    char line[2048];
    int at = std::snprintf(line, sizeof line, "video: program %lld uniforms:", (long long)log_uniforms_of);
    auto group = [&](const char* name, int index, const long* values, int n) {
        at += std::snprintf(line + at, sizeof line - size_t(at), " %s%d(", name, index);
        for (int i = 0; i < n; ++i)
            at += std::snprintf(line + at, sizeof line - size_t(at), i ? ",%ld" : "%ld", values[i]);
        at += std::snprintf(line + at, sizeof line - size_t(at), ")");
    };
    long v[4];
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 4; ++c) v[c] = ps.reg[i][c];
        group("reg", i, v, 4);
    }
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 4; ++c) v[c] = ps.konst[i][c];
        group("k", i, v, 4);
    }
    // Map size and coordinate scale, worked back from 1 / (size x 128) and scale x 128.
    for (int m = 0; m < 8; ++m) {
        const float* d = ps.texdim[m];
        v[0] = d[0] > 0 ? std::lround(1.0 / (double(d[0]) * 128)) : 0;
        v[1] = d[1] > 0 ? std::lround(1.0 / (double(d[1]) * 128)) : 0;
        v[2] = std::lround(double(d[2]) / 128);
        v[3] = std::lround(double(d[3]) / 128);
        group("td", m, v, 4);
    }
    for (int j = 0; j < 4; ++j) {
        v[0] = ps.indscale[j][0], v[1] = ps.indscale[j][1];
        group("is", j, v, 2);
    }
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 4; ++c) v[c] = ps.indmtx[r][c];
        group("im", r, v, 4);
    }
    rt_log("%s", line);
    log_uniforms_of = -1;
}

void render_link_step() {}
