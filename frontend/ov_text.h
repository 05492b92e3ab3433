// The overlay's text: two faces through FreeType, standing in for the ones
// the panel was laid out with ("Segoe UI" semibold, "Impact"), drawn with
// antialiasing into an RGB canvas. Render thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB picture, 0xRRGGBB per pixel, rows top to bottom.
struct OvCanvas {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

enum OvFace { OV_FACE_UI = 0, OV_FACE_IMPACT = 1 };
enum OvAlign { OV_LEFT, OV_RIGHT, OV_CENTRE };

struct OvRect {
    int x0, y0, x1, y1;  // right and bottom exclusive
};

// Whether both faces could be opened; the first call that finds one missing
// logs it once, and text is then left out.
bool ov_text_ready();
// The file a face is taken from with these folders (the system's fonts, the
// program's): the first FreeType opens, "" when none does.
std::string ov_face_file(OvFace face, const std::string& system_dir, const std::string& program_dir);
// UTF-8 text on one line, `height` pixels high (the face's cell), vertically
// centred in the rectangle and clipped to it, in colour rgb.
void ov_text(OvCanvas& c, OvFace face, int height, const std::string& text, const OvRect& r, OvAlign align,
             uint32_t rgb);
// The same in black at every offset within radius, then in the colour.
void ov_outlined(OvCanvas& c, OvFace face, int height, const std::string& text, const OvRect& r, OvAlign align,
                 uint32_t rgb, int radius);
