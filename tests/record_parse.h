// Reads a render record stream back into plain values, written from the
// record format alone so that the tests check the writer independently.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct ParsedRecord {
    uint8_t kind = 0;
    uint32_t word = 0;                 // 1: register << 24 | value; 4, 5: texture id; 6: copy address
    uint16_t address = 0;              // 2
    std::vector<uint32_t> words;       // 2
    uint8_t primitive = 0, mask = 0;   // 3
    std::vector<uint32_t> subs;        // 3: vertex count of each sub-draw
    std::vector<uint8_t> data;         // 3: all vertex bytes; 4: every level's RGBA8 pixels
    uint8_t map = 0;                   // 4, 5, 6
    uint16_t width = 0, height = 0;    // 4
    uint8_t levels = 0;                // 4
};

// Parses n bytes; sets ok false (and stops) at a byte that is no record kind
// or a record that runs past the end.
inline std::vector<ParsedRecord> parse_records(const uint8_t* p, size_t n, bool* ok = nullptr) {
    std::vector<ParsedRecord> out;
    size_t i = 0;
    auto need = [&](size_t k) { return i + k <= n; };
    auto u8 = [&] { return p[i++]; };
    auto u16 = [&] { uint16_t v; std::memcpy(&v, p + i, 2); i += 2; return v; };
    auto u32 = [&] { uint32_t v; std::memcpy(&v, p + i, 4); i += 4; return v; };
    if (ok) *ok = true;
    while (i < n) {
        ParsedRecord r;
        r.kind = u8();
        bool good = true;
        switch (r.kind) {
        case 1: good = need(4) && (r.word = u32(), true); break;
        case 2:
            good = need(4);
            if (!good) break;
            r.address = u16();
            r.words.resize(u16());
            good = need(4 * r.words.size());
            for (size_t k = 0; good && k < r.words.size(); ++k) r.words[k] = u32();
            break;
        case 3: {
            good = need(6);
            if (!good) break;
            r.primitive = u8();
            r.mask = u8();
            uint32_t s = u32();
            for (uint32_t k = 0; good && k < s; ++k) {
                good = need(4);
                if (!good) break;
                uint32_t v = u32();
                good = need(size_t(v) * 132);
                if (!good) break;
                r.subs.push_back(v);
                r.data.insert(r.data.end(), p + i, p + i + size_t(v) * 132);
                i += size_t(v) * 132;
            }
            break;
        }
        case 4: {
            good = need(10);
            if (!good) break;
            r.map = u8();
            r.word = u32();
            r.width = u16();
            r.height = u16();
            r.levels = u8();
            size_t bytes = 0;
            for (int l = 0; l < r.levels; ++l) {
                size_t w = r.width >> l ? r.width >> l : 1, h = r.height >> l ? r.height >> l : 1;
                bytes += w * h * 4;
            }
            good = need(bytes);
            if (good) r.data.assign(p + i, p + i + bytes), i += bytes;
            break;
        }
        case 5: case 6:
            good = need(5);
            if (good) r.map = u8(), r.word = u32();
            break;
        case 7: case 8: break;
        default: good = false;
        }
        if (!good) {
            if (ok) *ok = false;
            break;
        }
        out.push_back(std::move(r));
    }
    return out;
}
