// The front end: what the game side hands to the renderer.
#pragma once

#include <cstdint>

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
