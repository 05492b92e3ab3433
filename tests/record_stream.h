// Builds render record bytes by hand, from the record format alone, and runs
// them through the renderer's reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gx/gx_vertex.h"
#include "render/render_state.h"

// Appends typed fields to one byte vector without padding, so call order is byte order. Methods
// return the stream for chaining, and nothing runs until execute passes the accumulated bytes to
// the renderer.
struct Stream {
    std::vector<uint8_t> b;
    // T sets the field's width, so callers name it: a bare put(1) would append an int.
    template <class T>
    Stream& put(T v) {
        size_t at = b.size();
        b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
        return *this;
    }
    // v must fit in 24 bits, or it would alter the register byte; bp(0x43, 1) packs 0x43000001.
    Stream& bp(uint32_t reg, uint32_t v) { return put<uint8_t>(1).put<uint32_t>(reg << 24 | v); }
    Stream& xf(uint16_t address, const std::vector<uint32_t>& words) {
        put<uint8_t>(2).put<uint16_t>(address).put<uint16_t>(uint16_t(words.size()));
        for (uint32_t w : words) put<uint32_t>(w);
        return *this;
    }
    Stream& xf_float(uint16_t address, const std::vector<float>& values) {
        std::vector<uint32_t> words(values.size());
        // Copies bit patterns instead of converting values: 1.0f becomes 0x3F800000.
        std::memcpy(words.data(), values.data(), 4 * values.size());
        return xf(address, words);
    }
    // One draw record with one sub-draw per vertex list.
    Stream& draw(uint8_t primitive, uint8_t mask, const std::vector<std::vector<GVtx>>& subs) {
        put<uint8_t>(3).put<uint8_t>(primitive).put<uint8_t>(mask).put<uint32_t>(uint32_t(subs.size()));
        for (const auto& s : subs) {
            // Each list's count precedes its raw GVtx bytes, so an empty list still adds four
            // bytes.
            put<uint32_t>(uint32_t(s.size()));
            const size_t at = b.size();
            b.resize(at + s.size() * sizeof(GVtx));
            std::memcpy(b.data() + at, s.data(), s.size() * sizeof(GVtx));
        }
        return *this;
    }
};

inline void execute(const Stream& s) { render_execute(s.b.data(), s.b.size()); }
