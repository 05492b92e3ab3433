// The glyph set is empty for now: no texture is known, none is replaced, and
// the epoch never moves, so the texture cache never decodes a texture again
// on its account.
#include "frontend/glyphs.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/platform.h"

namespace {
std::atomic<int> connected{-1};
std::atomic<int> last_used{-2};  // -2: nothing used yet
// When a skip prompt was last drawn, in ms; no texture is recognised as one yet.
std::atomic<int64_t> skip_seen{std::numeric_limits<int64_t>::min()};
}  // namespace

int glyphs_epoch() { return 1; }

bool glyphs_known(uint64_t) { return false; }

void glyphs_seen(uint64_t) {}

void glyphs_apply(uint64_t, int, int, uint8_t*) {}
void glyphs_init(const std::string&, bool) {}

void glyphs_connected(int type) { connected.store(type); }
void glyphs_used(int type) { last_used.store(type); }

bool glyphs_skip_prompt() { return skip_seen.load() > pf_now_ns() / 1000000 - 400; }
