// The glyph set is empty for now: no texture is known, none is replaced, and
// the epoch never moves, so the texture cache never decodes a texture again
// on its account.
#include "frontend/glyphs.h"

int glyphs_epoch() { return 1; }

bool glyphs_known(uint64_t) { return false; }

void glyphs_seen(uint64_t) {}

void glyphs_apply(uint64_t, int, int, uint8_t*) {}
void glyphs_init(const std::string&, bool) {}
