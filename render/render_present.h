// Presentation's two pure steps, shared with the tests.
#pragma once

#include <cstdint>

struct PresentRect {
    int x, y, w, h;
};

// Where a picture of aspect 4:3 (16:9 when widescreen) goes in a w x h window: centred, as large as fits.
PresentRect present_rect(int w, int h, bool widescreen);

// A guest-memory XFB (Y0 U Y1 V per two pixels, stride bytes per line) as
// width x lines RGBA8, rows top to bottom.
void present_yuv_to_rgba(const uint8_t* xfb, int width, int lines, uint32_t stride, uint8_t* rgba);
