// The retrace counter and the frame-buffer geometry the video interface hands
// to the render thread: atomics, so the game side never waits for it.
#include <atomic>

#include "frontend/video.h"

namespace {
std::atomic<uint32_t> retraces{0};
std::atomic<uint32_t> xfb_addr{0};
std::atomic<uint32_t> xfb_stride{1280};
std::atomic<uint32_t> vi_lines{480};
}  // namespace

// The render loop's wake-up joins this once it exists.
void video_retrace() { retraces.fetch_add(1); }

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
