// Vertex decoding with arbitrary CP formats and arrays: the vertex descriptor,
// one format's attribute tables, the array bases and strides and the default
// matrix indices come from the input, the vertex bytes follow. Indexed
// attributes read guest memory wherever the arrays point: the whole window is
// backed here (see fuzz_guest_window).
#include <algorithm>
#include <vector>

#include "gx/gx_vertex.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_window();
    FuzzReader in(data, size);
    uint32_t cp[256] = {};
    const int n = in.u8() & 7;
    cp[0x50] = in.u32();
    cp[0x60] = in.u32();
    cp[0x70 + n] = in.u32();
    cp[0x80 + n] = in.u32();
    cp[0x90 + n] = in.u32();
    cp[0x30] = in.u32();
    cp[0x40] = in.u32();
    for (int k = 0; k < 16; ++k) {
        cp[0xA0 + k] = in.u32();
        cp[0xB0 + k] = in.u32();
    }
    const uint32_t wanted = in.u16() % 301u;
    const std::vector<uint8_t> src = in.rest();

    const VtxFmt f = gx_vtx_format(cp, n);
    const uint32_t vsize = gx_vtx_size(f);
    const uint32_t count = vsize ? std::min<uint32_t>(wanted, uint32_t(src.size() / vsize)) : wanted;
    std::vector<GVtx> out(count);
    decode_vertices(f, src.data(), count, out.data());
    return 0;
}
