// Linking programs, and their binaries on disk. A binary file is named by the
// hash of the driver and the source, so a binary only ever meets the driver
// that made it; one the driver rejects all the same is built again from source.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "render/render_program.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

namespace {

// The vendor and renderer strings, each ending in a zero byte; read once.
const std::string& driver_string() {
    static const std::string s = [] {
        auto text = [](GLenum name) {
            const GLubyte* t = glGetString(name);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        std::string v = text(GL_VENDOR);
        v += '\0';
        v += text(GL_RENDERER);
        v += '\0';
        return v;
    }();
    return s;
}

uint64_t fnv1a(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Whether the driver gives program binaries at all; asked once.
bool binaries_offered() {
    static const bool offered = [] {
        GLint formats = 0;
        if (glGetIntegerv) glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        if (formats <= 0) rt_log("video: the driver keeps no program binaries: programs are linked at every start");
        return formats > 0;
    }();
    return offered;
}

void compile(GLuint shader, const std::string& source) {
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
}

// Logs a shader that did not compile, with its source.
void check_shader(GLuint shader, const std::string& source) {
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return;
    char info[4096];
    info[0] = 0;
    glGetShaderInfoLog(shader, sizeof info, nullptr, info);
    rt_log("video: shader does not compile:\n%s\n%s", info, source.c_str());
}

}  // namespace

uint64_t source_hash(const std::string& source) {
    return fnv1a(fnv1a(0xCBF29CE484222325ull, driver_string()), source);
}

std::string program_file(uint64_t hash) {
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.bin", (unsigned long long)hash);
    return g_programs.cache_dir + name;
}

Linking link_start(const std::string& vs, const std::string& fs) {
    Linking l;
    l.vertex = glCreateShader(GL_VERTEX_SHADER);
    l.fragment = glCreateShader(GL_FRAGMENT_SHADER);
    compile(l.vertex, vs);
    compile(l.fragment, fs);
    l.program = glCreateProgram();
    glAttachShader(l.program, l.vertex);
    glAttachShader(l.program, l.fragment);
    glProgramParameteri(l.program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(l.program);
    return l;
}

GLuint link_finish(const Linking& l, const std::string& vs, const std::string& fs) {
    check_shader(l.vertex, vs);
    check_shader(l.fragment, fs);
    glDeleteShader(l.vertex);
    glDeleteShader(l.fragment);
    GLint ok = 0;
    glGetProgramiv(l.program, GL_LINK_STATUS, &ok);
    if (ok) return l.program;
    char info[4096];
    info[0] = 0;
    glGetProgramInfoLog(l.program, sizeof info, nullptr, info);
    rt_log("video: program does not link: %s", info);
    glDeleteProgram(l.program);
    return 0;
}

void save_program(GLuint program, uint64_t hash) {
    if (g_programs.cache_dir.empty() || !binaries_offered()) return;
    if (!g_programs.cache_dir_made) {
        pf_make_dirs(rt_host_path(g_programs.cache_dir));
        g_programs.cache_dir_made = true;
    }
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0) return;
    std::vector<uint8_t> data(4 + size_t(length));
    GLenum format = 0;
    GLsizei got = 0;
    glGetProgramBinary(program, length, &got, &format, data.data() + 4);
    if (got <= 0) return;
    const uint32_t f = format;
    std::memcpy(data.data(), &f, 4);
    // Written beside its place and renamed into it, so that another run reading
    // the cache meanwhile finds the whole file or none.
    const std::string path = program_file(hash);
    uint64_t tag = 0;
    pf_random_bytes(&tag, sizeof tag);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", (unsigned long long)tag);
    const std::string temp = path + suffix;
    std::FILE* out = std::fopen(rt_host_path(temp).c_str(), "wb");
    if (!out) {
        static std::atomic<bool> logged{false};
        rt_log_once(logged, "video: cannot write to the shader cache %s", g_programs.cache_dir.c_str());
        return;
    }
    const bool written = std::fwrite(data.data(), 1, 4 + size_t(got), out) == 4 + size_t(got);
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (written && closed) std::filesystem::rename(rt_fs_path(rt_host_path(temp)), rt_fs_path(rt_host_path(path)), ec);
    if (!written || !closed || ec) std::filesystem::remove(rt_fs_path(rt_host_path(temp)), ec);
}

GLuint load_program(uint64_t hash) {
    if (g_programs.cache_dir.empty() || !binaries_offered()) return 0;
    std::vector<uint8_t> data;
    if (!rt_read_file(program_file(hash), data) || data.size() < 5) return 0;
    uint32_t format;
    std::memcpy(&format, data.data(), 4);
    const GLuint program = glCreateProgram();
    glProgramBinary(program, format, data.data() + 4, GLsizei(data.size() - 4));
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    glDeleteProgram(program);
    return 0;
}
