// The PNG writer behind every image dump: RGBA8, no compression library needed.
#pragma once

#include <cstdint>

// Writes width x height RGBA8 pixels (rows top to bottom, width * 4 bytes each,
// no padding) as a PNG file. The image data is stored uncompressed inside a valid
// zlib stream. Returns false, leaving no file behind, when the file cannot be
// created or written, or when the size is negative or too large for one IDAT chunk.
bool write_png(const char* path, int width, int height, const uint8_t* rgba);
