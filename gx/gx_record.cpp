// Appending draws to the record buffer and handing full buffers to the renderer.
#include "gx/gx_record.h"

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "gx/gx.h"
#include "gx/gx_vertex.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

GxRecords g_rec;

namespace {

// A buffer this large after a draw goes to the renderer at the next safe point.
constexpr size_t k_submit_size = 0xFFFFF;
// Records that cannot be handed over grow no further than this. A display list
// runs within one burst, so nothing of it leaves before it ends, and a list of
// draws without vertex data (three bytes for up to 65535 vertices of 132 bytes)
// would otherwise take all the host's memory; no real frame comes near it.
constexpr size_t k_held_limit = size_t(256) << 20;

bool g_limit_warned = false;

void write_header(size_t at, uint8_t prim) {
    const uint8_t header[k_draw_header] = {REC_DRAW, prim, 0, 0, 0, 0, 0};
    std::memcpy(g_rec.rec.data() + at, header, sizeof header);
}

}  // namespace

void gx_record_draw(uint8_t prim, const VtxFmt& f, const uint8_t* src, uint32_t count) {
    RecordBuffer& r = g_rec.rec;
    const bool joined = int64_t(r.size()) == g_rec.draw_end && r[g_rec.draw_hdr + 1] == prim;
    if (!joined) {
        g_rec.draw_hdr = grow(k_draw_header);
        write_header(g_rec.draw_hdr, prim);
    }
    const size_t sub = r.size();
    put<uint32_t>(count);
    const size_t at = grow(size_t(count) * sizeof(GVtx));
    const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
    const uint8_t mask = decode_vertices(f, src, count, reinterpret_cast<GVtx*>(r.data() + at));
    if (g_vperf_on) g_vperf[VPERF_VERTICES] += pf_now_ns() - start;
    if (joined && mask != r[g_rec.draw_hdr + 2]) {
        // Another attribute set: the renderer needs another layout, so another record.
        r.insert_gap(sub, k_draw_header);
        g_rec.rec_total += k_draw_header;
        g_rec.draw_hdr = sub;
        write_header(sub, prim);
    }
    uint8_t* header = r.data() + g_rec.draw_hdr;
    header[2] = mask;
    uint32_t subs;
    std::memcpy(&subs, header + 3, 4);
    ++subs;
    std::memcpy(header + 3, &subs, 4);
    g_rec.draw_end = int64_t(r.size());
    if (r.size() > k_submit_size) g_rec.submit_pending = true;
}

bool gx_record_has_room(uint32_t count) {
    if (g_rec.rec.size() + size_t(count) * sizeof(GVtx) <= k_held_limit) return true;
    if (!g_limit_warned) {
        g_limit_warned = true;
        rt_log("gx: %zu MiB of records wait for a hand-over: draws past that are dropped",
               g_rec.rec.size() >> 20);
    }
    return false;
}

void submit_record(bool may_defer) {
    if (!g_rec.submit_pending) return;
    g_rec.submit_pending = false;
    PPCContext* ctx = t_ppc;
    const bool may_block = !(may_defer && ctx && !(ctx->msr & PPC_MSR_EE));
    if (g_rec.rec.empty()) return;
    if (may_block) {
        while (!video_submit(g_rec.rec, g_rec.rec_frames, 1)) {
            // The game's interrupt handlers keep running while the renderer is behind.
            if (ctx && os_pending()) ppc_poll(*ctx);
            if (g_rec.rec.empty()) return;
        }
    } else if (!video_submit(g_rec.rec, g_rec.rec_frames, 0)) {
        g_rec.submit_pending = true;
        os_raise();
        return;
    }
    g_rec.rec_frames = 0;
    g_rec.draw_end = -1;
}

void gx_submit_pending() { submit_record(true); }

void gx_record_reset() {
    g_rec.rec.clear();
    g_rec.rec_total = 0;
    g_rec.rec_frames = 0;
    g_rec.submit_pending = false;
    g_rec.draw_hdr = 0;
    g_rec.draw_end = -1;
    g_limit_warned = false;
}
