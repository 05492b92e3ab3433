// Expanding the vertices of a draw into GVtx records. Every attribute sits at a
// fixed offset in each vertex, so the format becomes a short list of steps,
// each a loop specialised for its indexing and element format, chosen once per
// draw. Vertices go through the steps in small blocks that stay in cache.
#include <cstring>

#include "gx/gx_vertex.h"
#include "runtime/mem.h"

namespace {


// Converts one element at d and stores it at o (inside a GVtx).
using ElemFn = void (*)(const uint8_t* d, float scale, uint8_t* o);

// One attribute (or one vector of a three-index NBT) of every vertex.
struct Step;
// Decodes the step's attribute for n vertices of vsize bytes each.
using RunFn = void (*)(const Step& s, const uint8_t* src, uint32_t vsize, uint32_t n, GVtx* out);

struct Step {
    RunFn run;
    uint32_t in;         // byte offset in the vertex
    uint32_t out;        // byte offset in GVtx
    float scale;
    uint32_t base, stride;
};

// Cached and uncached addresses alike end up at the cached mirror.
const uint8_t* element(const uint8_t* mem, const Step& s, uint32_t index) {
    uint32_t q = (s.base + index * s.stride) | 0x80000000u;
    if (q >= 0xC0000000u && q < 0xE0000000u) q -= 0x40000000u;
    return mem + q;
}

// The locating and the reader are fixed per instance, so the loop holds no
// indirect call. The step and g_mem are held in locals: the byte stores into
// the output could alias them and force a reload per vertex.
template <uint8_t Type, ElemFn Read>
void run(const Step& step, const uint8_t* src, uint32_t vsize, uint32_t n, GVtx* out) {
    const Step s = step;
    const uint8_t* const mem = g_mem;
    src += s.in;
    for (uint32_t v = 0; v < n; ++v, src += vsize) {
        const uint8_t* d;
        if constexpr (Type == VTX_DIRECT)
            d = src;
        else if constexpr (Type == VTX_INDEX8)
            d = element(mem, s, src[0]);
        else
            d = element(mem, s, mem_be16(src));
        Read(d, s.scale, reinterpret_cast<uint8_t*>(out + v) + s.out);
    }
}

template <ElemFn Read>
RunFn run_for(uint8_t type) {
    switch (type) {
    case VTX_DIRECT: return run<VTX_DIRECT, Read>;
    case VTX_INDEX8: return run<VTX_INDEX8, Read>;
    default: return run<VTX_INDEX16, Read>;
    }
}

template <int F>
float component(const uint8_t* d, int i, float scale) {
    if constexpr (F == 0) return float(d[i]) * scale;
    else if constexpr (F == 1) return float(int8_t(d[i])) * scale;
    else if constexpr (F == 2) return float(mem_be16(d + 2 * i)) * scale;
    else if constexpr (F == 3) return float(int16_t(mem_be16(d + 2 * i))) * scale;
    else return __builtin_bit_cast(float, mem_be32(d + 4 * i));   // floats are not scaled
}

template <int F, int N>
void read_components(const uint8_t* d, float scale, uint8_t* o) {
    // Stored one by one: gathering them in a local array first stalls on store forwarding.
    for (int i = 0; i < N; ++i) {
        const float x = component<F>(d, i, scale);
        std::memcpy(o + 4 * i, &x, 4);
    }
}

template <int F>
RunFn components_of(int n, uint8_t type) {
    switch (n) {
    case 1: return run_for<read_components<F, 1>>(type);
    case 2: return run_for<read_components<F, 2>>(type);
    case 3: return run_for<read_components<F, 3>>(type);
    default: return run_for<read_components<F, 9>>(type);
    }
}

RunFn components_fn(int format, int n, uint8_t type) {
    switch (format) {
    case 0: return components_of<0>(n, type);
    case 1: return components_of<1>(n, type);
    case 2: return components_of<2>(n, type);
    case 3: return components_of<3>(n, type);
    default: return components_of<4>(n, type);   // 5..7 read as floats
    }
}

uint8_t expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

void rgb565(const uint8_t* d, float, uint8_t* o) {
    const uint32_t c0 = d[0], c1 = d[1];
    const uint32_t g6 = ((c0 << 8 | c1) >> 5) & 0x3F;
    const uint8_t rgba[4] = {uint8_t((c0 & 0xF8) | (c0 >> 5)), expand6(g6), uint8_t((c1 << 3) | ((c1 >> 2) & 7)),
                             255};
    std::memcpy(o, rgba, 4);
}

void rgb888(const uint8_t* d, float, uint8_t* o) {
    const uint8_t rgba[4] = {d[0], d[1], d[2], 255};
    std::memcpy(o, rgba, 4);
}

void rgba4444(const uint8_t* d, float, uint8_t* o) {
    const uint8_t rgba[4] = {uint8_t((d[0] >> 4) * 17), uint8_t((d[0] & 15) * 17), uint8_t((d[1] >> 4) * 17),
                             uint8_t((d[1] & 15) * 17)};
    std::memcpy(o, rgba, 4);
}

void rgba6666(const uint8_t* d, float, uint8_t* o) {
    const uint32_t v = uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2];
    const uint8_t rgba[4] = {expand6(v >> 18), expand6((v >> 12) & 0x3F), expand6((v >> 6) & 0x3F),
                             expand6(v & 0x3F)};
    std::memcpy(o, rgba, 4);
}

void rgba8888(const uint8_t* d, float, uint8_t* o) { std::memcpy(o, d, 4); }

RunFn color_fn(int format, uint8_t type) {
    switch (format) {
    case 0: return run_for<rgb565>(type);
    case 1: case 2: return run_for<rgb888>(type);   // RGB888x: the fourth byte is skipped
    case 3: return run_for<rgba4444>(type);
    case 4: return run_for<rgba6666>(type);
    default: return run_for<rgba8888>(type);
    }
}

// Position, three NBT vectors, two colours and eight coordinates.
constexpr int k_max_steps = 14;

// Vertices decoded attribute by attribute in blocks small enough to stay in cache.
constexpr uint32_t k_block = 64;

// Steps in stream order; the matrix-index bytes before them are handled apart.
int build_steps(const VtxFmt& f, Step* steps) {
    int n = 0;
    uint32_t in = uint32_t(__builtin_popcount(f.vcd_lo & 0x1FF));
    auto add = [&](const VtxAttr& a, RunFn run, size_t out) {
        steps[n++] = {run, in, uint32_t(out), a.scale, a.base, a.stride};
        in += a.bytes;
    };
    if (f.pos.type) add(f.pos, components_fn(f.pos.format, f.pos.elements, f.pos.type), offsetof(GVtx, pos));
    if (f.normal.type && f.nbt_index3) {
        // Three indices, one per vector; vector v starts 3v components into the array element.
        const uint32_t csize = f.normal.format <= 1 ? 1 : f.normal.format <= 3 ? 2 : 4;
        const RunFn run = components_fn(f.normal.format, 3, f.normal.type);
        for (uint32_t v = 0; v < 3; ++v) {
            steps[n++] = {run, in, uint32_t(offsetof(GVtx, normal) + 12 * v), f.normal.scale,
                          f.normal.base + 3 * v * csize, f.normal.stride};
            in += f.normal.bytes / 3;
        }
    } else if (f.normal.type) {
        // Normal, binormal and tangent lie back to back in GVtx as in the element.
        add(f.normal, components_fn(f.normal.format, f.normal.elements, f.normal.type), offsetof(GVtx, normal));
    }
    for (int c = 0; c < 2; ++c) {
        const VtxAttr& a = f.color[c];
        if (a.type) add(a, color_fn(a.format, a.type), offsetof(GVtx, color) + 4 * c);
    }
    for (int k = 0; k < 8; ++k) {
        const VtxAttr& a = f.tex[k];
        if (a.type) add(a, components_fn(a.format, a.elements, a.type), offsetof(GVtx, tex) + 8 * k);
    }
    return n;
}

}  // namespace

uint8_t decode_vertices(const VtxFmt& f, const uint8_t* src, uint32_t count, GVtx* out) {
    Step steps[k_max_steps];
    const int nsteps = build_steps(f, steps);

    // What a vertex holds before its stream data: zeros, white colours, the default matrices.
    GVtx blank;
    std::memset(&blank, 0, sizeof blank);
    std::memset(blank.color, 255, sizeof blank.color);
    blank.pos_mtx = f.mtx_default[0];
    std::memcpy(blank.tex_mtx, f.mtx_default + 1, 8);

    // The matrix-index bytes come first, in slot order (position, texture 0..7).
    uint8_t mtx_slot[9];
    int nmtx = 0;
    for (int i = 0; i < 9; ++i)
        if (f.vcd_lo >> i & 1) mtx_slot[nmtx++] = uint8_t(offsetof(GVtx, pos_mtx) + i);

    for (uint32_t first = 0; first < count; first += k_block) {
        const uint32_t n = count - first < k_block ? count - first : k_block;
        const uint8_t* block = src + size_t(first) * f.size;
        GVtx* o = out + first;
        for (uint32_t v = 0; v < n; ++v) {
            std::memcpy(&o[v], &blank, sizeof blank);
            const uint8_t* in = block + size_t(v) * f.size;
            for (int i = 0; i < nmtx; ++i) reinterpret_cast<uint8_t*>(&o[v])[mtx_slot[i]] = in[i];
        }
        for (const Step* s = steps; s != steps + nsteps; ++s) s->run(*s, block, f.size, n, o);
    }
    return f.mask;
}
