// The graphics command stream as the game sends it: words through the
// write-gather pipe, parsed burst by burst, with the renderer off (everything
// only counted) or on (render records, textures decoded and bound), handing
// records over as the guest's safe points would. Input: a flags byte (bit 0:
// renderer on), a 16-bit length and that many bytes of guest memory at
// k_data (display lists, vertex arrays, textures, palettes), then the stream.
#include <cstring>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t k_fifo = 0x01600000, k_fifo_end = k_fifo + 0x10000;
constexpr uint32_t k_data = 0x01680000;

// The renderer's side of the queue: every chunk taken and released at once.
void drain() {
    Chunk c;
    while (video_take_chunk(c)) video_chunk_done(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_window();
    static const bool configured = (video_configure(VideoOptions{}), true);
    (void)configured;
    FuzzReader in(data, size);
    const bool video = in.u8() & 1;
    const std::vector<uint8_t> guest = in.bytes(in.u16());
    if (!guest.empty()) std::memcpy(g_mem + 0x80000000u + k_data, guest.data(), guest.size());
    std::vector<uint8_t> stream = in.rest();
    stream.resize((stream.size() + 31) & ~size_t(31), 0);  // no-operations up to the last burst

    ppc_wpar_write(0);
    hw_run_locked([video] { gx_init(video); });
    ppc_mmio_write(0xCC00300C, k_fifo, 4);
    ppc_mmio_write(0xCC003010, k_fifo_end, 4);
    ppc_mmio_write(0xCC003014, k_fifo, 4);
    ppc_mmio_write(0xCC000002, 0x11, 2);  // the command processor reads, linked to the ring

    for (size_t at = 0; at < stream.size(); at += 4) {
        const uint8_t* w = stream.data() + at;
        ppc_mmio_write(0xCC008000, uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3], 4);
        if (at % 32 == 28) {
            gx_submit_pending();
            drain();
        }
    }
    gx_submit_pending();
    drain();
    return 0;
}
