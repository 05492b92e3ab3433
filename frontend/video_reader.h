// The render loop's record step and the game side's read-back requests.
#pragma once

#include <cstdint>

// One pass of the render loop's record step: takes up to 16 chunks, executes
// them, then presents when a retrace came since last_presented (updating it);
// when there was nothing to do, sleeps on the wake-up for at most 5 ms.
void video_read_turn(uint32_t& last_presented);

// Game side: reads the whole frame buffer (640 x 528 colour and depth) after
// everything recorded so far. False at once when the renderer is off.
bool video_efb_read(uint32_t* argb, uint32_t* z);
// Game side: reads a texture copy as width x height RGBA8.
bool video_copy_read(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba);
