// The front end's options, the retrace counter and the frame-buffer geometry
// the video interface hands to the render thread: atomics, so the game side
// never waits for it.
#include <atomic>
#include <semaphore>

#include "frontend/video.h"
#include "platform/platform.h"

std::atomic<uint64_t> g_vperf[VPERF_COUNT];
const bool g_vperf_on = pf_getenv("TOVRIK_PERF") != nullptr;

namespace {
VideoOptions opt;
std::atomic<uint32_t> retraces{0};
std::atomic<uint32_t> xfb_addr{0};
std::atomic<uint32_t> xfb_stride{1280};
std::atomic<uint32_t> vi_lines{480};
// Signals beyond what the loop can use only cost it a pass each.
std::counting_semaphore<1 << 30> wake{0};
}  // namespace

void video_configure(const VideoOptions& options) {
    opt = options;
    if (opt.frames_ahead < 1) opt.frames_ahead = 1;
}

bool video_enabled() { return opt.enabled; }
const VideoOptions& video_options() { return opt; }
VideoOptions& video_options_edit() { return opt; }

void video_retrace() {
    retraces.fetch_add(1);
    // Without video no loop ever takes the signals: they would only pile up.
    if (opt.enabled) video_wake();
}

void video_set_xfb(uint32_t address) { xfb_addr.store(address); }

void video_set_stride(uint32_t bytes) {
    // No picture is that narrow: keep the last real stride.
    if (bytes < 64) return;
    xfb_stride.store(bytes);
}

void video_set_lines(uint32_t lines) { vi_lines.store(lines); }

uint32_t video_retraces() { return retraces.load(); }
uint32_t video_xfb_addr() { return xfb_addr.load(); }
uint32_t video_xfb_stride() { return xfb_stride.load(); }
uint32_t video_lines() { return vi_lines.load(); }

void video_wake() { wake.release(); }

void video_wait_wake(int ms) { (void)wake.try_acquire_for(std::chrono::milliseconds(ms)); }
