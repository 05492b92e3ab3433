// The front end: what the game side hands to the renderer.
#pragma once

#include <atomic>
#include <cstdint>

#include "frontend/video_options.h"

// Start-up, before any other video_ call: the options the front end keeps.
void video_configure(const VideoOptions& options);
bool video_enabled();
const VideoOptions& video_options();
// The same copy, for the overlay menu's changes while running (render thread).
VideoOptions& video_options_edit();

// Runs the render loop on the calling thread until the process ends.
[[noreturn]] void video_run(const char* title);

// Game side, any thread, no lock: the video interface's retrace and frame-buffer geometry.
void video_retrace();
void video_set_xfb(uint32_t address);
void video_set_stride(uint32_t bytes);  // below 64 is ignored
void video_set_lines(uint32_t lines);

// Read by presentation.
uint32_t video_retraces();
uint32_t video_xfb_addr();
uint32_t video_xfb_stride();
uint32_t video_lines();

// Wakes the render loop: after each hand-over, request and retrace.
void video_wake();
// The render loop's only sleep: returns once woken or after ms milliseconds.
void video_wait_wake(int ms);

// Nanosecond totals for the performance line (TOVRIK_PERF), added atomically.
enum VideoPerf { VPERF_VERTICES, VPERF_TEXTURES, VPERF_WAITING, VPERF_RENDERER, VPERF_PRESENTING, VPERF_COUNT };
extern std::atomic<uint64_t> g_vperf[VPERF_COUNT];
extern const bool g_vperf_on;

// Game layers that steer with the mouse: relative mode while the window has focus, and the motion since the last call.
void video_set_relative_mouse(bool on);
void video_take_mouse_motion(float& dx, float& dy);
