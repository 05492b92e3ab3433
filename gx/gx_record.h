// The render records the game side appends for the renderer: one byte of kind,
// then the kind's fields in host byte order. Touched under g_hw, except by the
// hand-over, which runs on the writing thread after g_hw is released.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/video_queue.h"

struct VtxFmt;

enum RecordKind : uint8_t { REC_BP = 1, REC_XF = 2, REC_DRAW = 3, REC_TEX_UPLOAD = 4, REC_TEX_BIND = 5,
                            REC_COPY_BIND = 6, REC_FRAME = 7, REC_DRAW_DONE = 8 };

// Draw header: kind, primitive, attribute mask, u32 sub-draw count.
constexpr size_t k_draw_header = 7;

struct GxRecords {
    RecordBuffer rec;
    uint64_t rec_total = 0;      // bytes ever appended
    int32_t rec_frames = 0;      // frame records in rec
    bool submit_pending = false;
    size_t draw_hdr = 0;         // the last draw record's header
    int64_t draw_end = -1;       // size of rec right after the last draw; -1 after a hand-over
};

extern GxRecords g_rec;

// Appends one value.
template <class T>
inline void put(T v) {
    const size_t at = g_rec.rec.size();
    g_rec.rec.resize(at + sizeof v);
    std::memcpy(g_rec.rec.data() + at, &v, sizeof v);
    g_rec.rec_total += sizeof v;
}

// Appends n bytes, left as they are, and returns their offset, for data decoded in place.
inline size_t grow(size_t n) {
    const size_t at = g_rec.rec.size();
    g_rec.rec.resize(at + n);
    g_rec.rec_total += n;
    return at;
}

// Appends count vertices of format f from src as a draw of primitive prim,
// joining the previous draw record when nothing came between them.
void gx_record_draw(uint8_t prim, const VtxFmt& f, const uint8_t* src, uint32_t count);

// Whether a draw of count vertices may still be recorded: records waiting for a
// hand-over stop growing at a limit, and the draws past it are dropped (logged
// once a run).
bool gx_record_has_room(uint32_t count);

// Hands rec to the renderer when a hand-over is pending. With may_defer, a
// thread whose guest runs with interrupts disabled does not wait for room.
void submit_record(bool may_defer);

// Back to the start-up state (gx_init).
void gx_record_reset();
