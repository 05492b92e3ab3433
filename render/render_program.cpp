// Programs for draws: by key, by source, from the binary cache, or linked now;
// and the shader list, whose programs are linked in the background before the
// game first draws with them. A key whose program cannot be built maps to 0,
// so its draws are skipped without building it again.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gx/gx_shader.h"
#include "platform/platform.h"
#include "render/render_gl.h"
#include "render/render_program.h"
#include "render/render_shader_list.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

// Turns a draw's registers into a linked program and keeps it for later draws. render_program
// looks by key, then by source, so keys that generate the same text share one program; failing
// both, it takes over a listed link, loads a binary or links on the spot. render_programs_start
// fills warming and warm_order from the lists, and repeated calls of render_link_step start those
// links and collect them. Both routes store their result in programs_by_source, from which
// render_program_forget deletes the programs.
ProgramCache g_programs;

namespace {

// Links started per call of render_link_step, and links under way at once. With none finishing,
// four calls reach 16 and later calls start nothing until one ends.
constexpr int k_warm_per_turn = 4, k_warm_in_flight = 16;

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

bool binary_exists(uint64_t hash) {
    std::error_code ec;
    // The error_code form does not throw on a failed lookup; it counts as no binary, so the
    // program is queued.
    return std::filesystem::is_regular_file(rt_fs_path(rt_host_path(program_file(hash))), ec);
}

// Asked before any background link, because render_link_step polls the completion status that
// these extensions add. Without it there would be no way to ask about a link without waiting for
// it.
bool parallel_compile() {
    auto has = [](const char* name) {
        GLint n = 0;
        if (!glGetIntegerv || !glGetStringi) return false;
        glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        for (GLint i = 0; i < n; ++i) {
            const GLubyte* e = glGetStringi(GL_EXTENSIONS, GLuint(i));
            if (e && std::string(reinterpret_cast<const char*>(e)) == name) return true;
        }
        return false;
    };
    if (glMaxShaderCompilerThreadsKHR && has("GL_KHR_parallel_shader_compile")) {
        // This value leaves the number of compiler threads to the driver.
        glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu);
        return true;
    }
    if (glMaxShaderCompilerThreadsARB && has("GL_ARB_parallel_shader_compile")) {
        glMaxShaderCompilerThreadsARB(0xFFFFFFFFu);
        return true;
    }
    return false;
}

// A listed program's link has ended: its binary saved, its result kept by source.
GLuint warm_finish(Warm& w) {
    // Blocks if the link is still running, as it can when render_program calls it.
    // render_link_step calls it only once the driver reports completion.
    const GLuint prog = link_finish(w.linking, w.vs, w.fs);
    if (prog) {
        ++g_programs.warm_done;
        save_program(prog, w.hash);
    }
    // A failed link leaves the running count too, or its slot would never be free again. The
    // caller must erase the entry from warming afterwards, not before, since w lives in that map.
    --g_programs.warm_running;
    std::erase(g_programs.warm_started, w.vs + w.fs);
    return prog;
}

// Appends the configuration's line to the shader list once it is known to
// give back the program's very text.
void list_program(const uint32_t* bp, const uint32_t* xf, uint8_t mask, const std::string& vs,
                  const std::string& fs, uint64_t hash) {
    GxShaderReg regs[GX_SHADER_REGS_MAX];
    const std::string line = list_line(regs, gx_shader_regs(bp, xf, mask, regs));
    std::string lvs, lfs;
    // The line is read back and its sources generated again. Were a differing line written, the
    // next start would link a program that this configuration never asks for.
    if (!list_source(line, lvs, lfs) || lvs != vs || lfs != fs) {
        static std::atomic<bool> logged{false};
        rt_log_once(logged, "video: shader list: a program its registers do not give back (not listed)");
        return;
    }
    // Marked before the file is opened, so a list that cannot be written is not tried again for
    // the same program.
    g_programs.listed.insert(hash);
    std::FILE* f = std::fopen(rt_host_path(g_programs.list_path).c_str(), "ab");
    if (!f) {
        static std::atomic<bool> logged{false};
        rt_log_once(logged, "video: shader list %s cannot be written", g_programs.list_path.c_str());
        return;
    }
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace

void warm_read(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!rt_read_file(path, bytes)) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t programs = 0, queued = 0, bad = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text; at then passes the size and
        // the loop ends.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::string vs, fs;
        if (!list_source(line, vs, fs)) {
            ++bad;
            continue;
        }
        ++programs;
        std::string source = vs + fs;
        const uint64_t h = source_hash(source);
        // Listed even when it is not queued, so that render_program does not append it to the list
        // again.
        g_programs.listed.insert(h);
        // The same program may stand in several lists; a second entry in warm_order would count it
        // twice as queued.
        if (g_programs.warming.count(source) || binary_exists(h)) continue;
        // The order takes a copy, because source is moved into the map on the next line.
        g_programs.warm_order.push_back(source);
        g_programs.warming.emplace(std::move(source), Warm{std::move(vs), std::move(fs), h, {}, false});
        ++queued;
    }
    char failed[64] = "";
    if (bad) std::snprintf(failed, sizeof failed, ", %zu lines not understood", bad);
    rt_log("video: shader list %s: %zu programs, %zu to link%s", path.c_str(), programs, queued, failed);
}

void render_programs_start(const std::string& cache_dir, const std::string& list_path,
                           const std::vector<std::string>& extra_lists) {
    // Set before the lists are read, since binary_exists builds its file names from cache_dir.
    g_programs.cache_dir = cache_dir;
    g_programs.list_path = list_path;
    if (cache_dir.empty()) return;
    for (const std::string& path : extra_lists) warm_read(path);
    if (!list_path.empty()) warm_read(list_path);
    if (g_programs.warming.empty()) return;
    if (!parallel_compile()) {
        rt_log("video: shader list: the driver cannot link in the background; the programs link when first drawn");
        // With both emptied and warm_total still 0, render_link_step does nothing and
        // render_program links each program itself. The listed hashes stay, so no line is appended
        // twice.
        g_programs.warming.clear();
        g_programs.warm_order.clear();
        return;
    }
    // A total other than 0 is what switches render_link_step on.
    g_programs.warm_total = int(g_programs.warming.size());
    g_programs.warm_done = 0;
    g_programs.warm_t0 = pf_now_ns();
}

void render_link_step() {
    ProgramCache& c = g_programs;
    if (!c.warm_total) return;
    // Only real starts raise n; names whose entry is already gone are popped without using up the
    // turn.
    for (int n = 0; n < k_warm_per_turn && c.warm_running < k_warm_in_flight && !c.warm_order.empty();) {
        const std::string source = std::move(c.warm_order.front());
        c.warm_order.pop_front();
        auto it = c.warming.find(source);
        if (it == c.warming.end() || it->second.started) continue;  // drawn meanwhile
        Warm& w = it->second;
        w.linking = link_start(w.vs, w.fs);
        w.started = true;
        c.warm_started.push_back(source);
        ++c.warm_running;
        ++n;
    }
    // Copied: finishing an entry takes it out of the list.
    const std::vector<std::string> started = c.warm_started;
    for (const std::string& source : started) {
        // Always found: warm_finish takes a source out of warm_started, and both its callers erase
        // it from warming right after.
        auto it = c.warming.find(source);
        GLint done = 0;
        // Asks without waiting. Reading the link status instead would stall the render thread
        // until the link ended.
        glGetProgramiv(it->second.linking.program, GL_COMPLETION_STATUS_KHR, &done);
        if (!done) continue;
        // Stored as not drawn, so the program counters rise only when a draw first asks for it. A
        // failed link is stored as 0.
        c.programs_by_source[source] = SourceProgram{warm_finish(it->second), false};
        c.warming.erase(it);
    }
    if (!c.warming.empty()) return;
    // The done count can fall short of the total: failed links and programs that render_program
    // linked before their start are not in it.
    rt_log("video: shader list: %d of %d programs linked in the background in %.1f s", c.warm_done, c.warm_total,
           double(pf_now_ns() - c.warm_t0) / 1e9);
    c.warm_total = 0;
    c.warm_order.clear();
}

// Links and waits in one go; it neither looks in the caches nor saves a binary.
GLuint render_link(const std::string& vs, const std::string& fs) { return link_finish(link_start(vs, fs), vs, fs); }

GLuint render_program(const uint32_t* bp, const uint32_t* xf, uint8_t mask) {
    ProgramCache& c = g_programs;
    std::string key = gx_shader_key(bp, xf, mask);
    auto by_key = c.programs.find(key);
    // The usual way out for a repeated configuration, before any shader text is generated.
    if (by_key != c.programs.end()) return by_key->second;
    std::string vs, fs;
    gx_shader_gen(bp, xf, mask, vs, fs);
    std::string source = vs + fs;
    auto by_source = c.programs_by_source.find(source);
    if (by_source != c.programs_by_source.end()) {
        SourceProgram& p = by_source->second;
        // The first draw of a program the background linked.
        if (!p.drawn) {
            p.drawn = true;
            ++g_gl.cnt[CNT_PROGRAMS];
            if (p.program) ++g_gl.cnt[CNT_LINKED];
        }
        c.programs.emplace(std::move(key), p.program);
        return p.program;
    }

    // The count before this program is added serves as its number in the log, the dump's file name
    // and the uniform line.
    const uint64_t number = g_gl.cnt[CNT_PROGRAMS];
    const int64_t t0 = pf_now_ns();
    const uint64_t h = source_hash(source);
    GLuint prog = 0;
    const char* how = "linked";
    auto warm = c.warming.find(source);
    if (warm != c.warming.end()) {
        // The link is already under way, so waiting for it costs no more than starting a second
        // one, and its shaders and running count are settled by warm_finish.
        if (warm->second.started) {
            how = "waited for (listed)";
            prog = warm_finish(warm->second);
        } else {
            // Not started yet, so it is linked here. Its name stays in warm_order, where
            // render_link_step skips it because the entry in warming is gone.
            prog = render_link(vs, fs);
            if (prog) save_program(prog, h);
        }
        c.warming.erase(warm);
        if (prog) ++g_gl.cnt[CNT_LINKED];
    } else if ((prog = load_program(h)) != 0) {
        how = "from the shader cache";
        ++g_gl.cnt[CNT_FROM_CACHE];
    } else {
        prog = render_link(vs, fs);
        if (prog) {
            ++g_gl.cnt[CNT_LINKED];
            save_program(prog, h);
        }
    }
    static const bool perf = pf_getenv("TOVRIK_PERF") != nullptr;
    // Covers the wait, the load or the link, including the saving of the binary, but not the
    // generation of the text.
    const double ms = double(pf_now_ns() - t0) / 1e6;
    if (perf && ms >= 20) rt_log("video: program %llu %s in %.1f ms", (unsigned long long)number, how, ms);

    // Reached whichever way the program came, so one loaded from the binary cache is also listed
    // if no list had it.
    if (!c.list_path.empty() && !c.listed.count(h)) list_program(bp, xf, mask, vs, fs, h);
    if (shader_dump_dir()) {
        dump_sources(number, vs, fs);
        log_uniforms_of = int64_t(number);
    }
    // A 0 is stored as well, under source and key, which keeps a failing program from being built
    // at each draw.
    c.programs_by_source.emplace(std::move(source), SourceProgram{prog, true});
    c.programs.emplace(std::move(key), prog);
    ++g_gl.cnt[CNT_PROGRAMS];
    return prog;
}

void render_program_forget() {
    // Every program by key is also one by source.
    for (const auto& [source, p] : g_programs.programs_by_source)
        if (p.program) glDeleteProgram(p.program);
    // Both maps go together, since the key map would otherwise hand out deleted programs. Listed
    // links still waiting or under way are left alone.
    g_programs.programs.clear();
    g_programs.programs_by_source.clear();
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
        // For a size of 256 the block holds 1/32768, and 1 / (128/32768) gives 256 back. A value
        // of 0 or less prints as 0 instead of dividing by zero.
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
    // One draw is logged per program built; later calls return at once until render_program sets a
    // number again.
    log_uniforms_of = -1;
}

