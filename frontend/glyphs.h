// Button-prompt glyphs: textures the game draws for its button prompts,
// recognised by content and replaced by the player's controller family.
// The graphics side asks these from its own thread.
#pragma once

#include <cstdint>
#include <string>

// The current glyph epoch; a known texture is decoded again when it changes.
int glyphs_epoch();
// Whether a texture's content key is one the glyphs replace.
bool glyphs_known(uint64_t key);
// A texture with this content key is being drawn.
void glyphs_seen(uint64_t key);
// May rewrite a decoded texture (width x height RGBA8) in place.
void glyphs_apply(uint64_t key, int width, int height, uint8_t* rgba);
// Start-up: the prompt style ("auto", "xbox", ...) and whether face buttons go by label.
void glyphs_init(const std::string& style, bool by_label);
// Input, once per pass: the SDL gamepad type on channel 1 (-1 none), and the
// device used last (-1 the keyboard).
void glyphs_connected(int type);
void glyphs_used(int type);
// Whether the game shows its skip-cutscene prompt now.
bool glyphs_skip_prompt();
