// Button-prompt glyphs: textures the game draws for its button prompts,
// recognised by content and replaced by pictures of the player's controller
// family. The graphics thread asks glyphs_epoch, glyphs_known, glyphs_seen and
// glyphs_apply; the render thread calls the rest.
#pragma once

#include <cstdint>
#include <string>

// Families: 0 the game's own pictures, 1 Xbox, 2 PlayStation, 3 Switch, 4 keyboard.
enum GlyphFamily { GLYPHS_ORIGINAL, GLYPHS_XBOX, GLYPHS_PLAYSTATION, GLYPHS_SWITCH, GLYPHS_KEYBOARD };

// The current glyph epoch; a known texture is decoded again when it changes.
int glyphs_epoch();
// Whether a texture's content key is one the glyphs replace.
bool glyphs_known(uint64_t key);
// A texture with this content key is being drawn.
void glyphs_seen(uint64_t key);
// May rewrite a decoded texture (width x height RGBA8, rows top to bottom) in place.
void glyphs_apply(uint64_t key, int width, int height, uint8_t* rgba);
// The prompt style ("auto", "original", "xbox", "playstation", "switch") and
// whether face buttons go by label (else by position).
void glyphs_init(const std::string& style, bool by_label);
// Input, once per pass: the SDL gamepad type on channel 1 (-1 none).
void glyphs_connected(int type);
// The device that produced input: -1 the keyboard, else the gamepad's SDL type.
void glyphs_used(int type);
// Every known texture is decoded again (the face-button mapping changed).
void glyphs_refresh();
// Whether the game shows its skip-cutscene prompt now.
bool glyphs_skip_prompt();
// The family in force.
int glyphs_family();

// glyphs_seen and glyphs_skip_prompt at a given time on the monotonic clock, in ms.
void glyphs_seen_at(uint64_t key, int64_t now_ms);
bool glyphs_skip_prompt_at(int64_t now_ms);
