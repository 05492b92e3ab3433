// Texture binding before each recorded draw: every map the draw samples gets
// the right texture on the renderer side, each texture decoded only when new
// or changed. Under g_hw, renderer on.
#pragma once

#include <cstdint>

// Binds the maps the active TEV and indirect stages use and that are dirty.
void sync_textures();

// The texture maps the active TEV stages' enabled orders and the active
// indirect stages read, one bit per map, from a BP register file.
uint8_t gx_used_maps(const uint32_t* bp);

// Back to the start-up state: an empty cache, nothing bound (gx_init).
void gx_texture_reset();
