// The command trace of one frame (TOVRIK_GXTRACE or the trace key) and the
// pipeline's once-only warnings.
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "gx/gx.h"
#include "gx/gx_state.h"
#include "platform/platform.h"
#include "runtime/core.h"

// Decides at each gx_trace_file call whether the current frame is traced, opening the file at its
// first command and closing it at the first call after it ends. The frame comes from the
// environment or from the flag gx_trace_next_frame raises. Warnings are remembered by text and
// value until gx_warn_reset.
std::atomic<bool> g_gx_trace_next{false};

namespace {
bool g_trace_read = false;
long g_trace_frame = -1;
std::FILE* g_trace = nullptr;
std::set<std::pair<std::string, uint32_t>> g_warned;
}  // namespace

std::FILE* gx_trace_file() {
    // Asked per command: the usual answer comes without an atomic exchange.
    if (g_trace_read && g_trace_frame < 0 && !g_gx_trace_next.load(std::memory_order_relaxed)) return nullptr;
    if (!g_trace_read) {
        g_trace_read = true;
        const char* e = pf_getenv("TOVRIK_GXTRACE");
        if (e) g_trace_frame = std::strtol(e, nullptr, 10);
    }
    long frame = long(g_gx.st[ST_FRAMES]);
    if (!g_trace && g_gx_trace_next.exchange(false)) {
        g_trace_frame = frame + 1;
        rt_log("gx: tracing frame %ld to gxtrace_%ld.txt", g_trace_frame, g_trace_frame);
    }
    if (g_trace && g_trace_frame < frame) {
        std::fclose(g_trace);
        g_trace = nullptr;
        g_trace_frame = -1;
    }
    if (g_trace_frame < 0 || g_trace_frame != frame) return nullptr;
    if (!g_trace) {
        char name[64];
        std::snprintf(name, sizeof name, "gxtrace_%ld.txt", frame);
        // Binary: "\n" line ends on every host, so that traces from two machines diff.
        g_trace = std::fopen(name, "wb");
    }
    return g_trace;
}

bool gx_trace_next_frame() { return g_gx_trace_next.exchange(true); }

void gx_warn_once(const char* message, uint32_t value) {
    if (g_warned.emplace(message, value).second) rt_log("gx: %s %X", message, value);
}

void gx_warn_reset() { g_warned.clear(); }
