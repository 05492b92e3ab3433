// The records the command stream appends with the renderer on: register
// writes, draws (merged when nothing comes between them), frames and
// draw-done, and their hand-over to the renderer's queue.
#include <gtest/gtest.h>

#include <cstring>

#include "gx/gx_record.h"
#include "gx/gx_vertex.h"
#include "render/render_state.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "tests/gx_commands.h"
#include "tests/record_parse.h"

namespace {

constexpr uint32_t k_vcd_pos = 0x200, k_vcd_pos_color = 0x2200;
// Format 0: three f32 position components; colour 0 as RGBA8.
const Bytes k_formats = cp_load(0x70, 0x9 | 5u << 14);

Bytes be_float(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}

// count vertices at (i, 2i, 3i), with a colour when `color`.
Bytes vertices(uint16_t count, bool color) {
    Bytes b;
    for (uint16_t i = 0; i < count; ++i) {
        b = b + be_float(i) + be_float(2.0f * i) + be_float(3.0f * i);
        if (color) b = b + Bytes{uint8_t(i), 0x20, 0x30, 0xFF};
    }
    return b;
}

Bytes triangles(uint16_t count, bool color) { return draw_cmd(0x90, 0, count) + vertices(count, color); }

class GxRecord : public GxFifo {
protected:
    GxRecord() : GxFifo(true) {}

    // What rec holds now (nothing handed over).
    std::vector<ParsedRecord> pending() {
        bool ok = false;
        auto r = parse_records(g_rec.rec.data(), g_rec.rec.size(), &ok);
        EXPECT_TRUE(ok) << "the record stream does not parse";
        return r;
    }
};

TEST_F(GxRecord, RegisterWritesBecomeRecordsInOrder) {
    send(cp_load(0x50, k_vcd_pos) +                 // CP state is carried inside draws
         bp_load(0x20, 0x123456) +
         bp_load(0xFE, 0x0000FF) + bp_load(0x21, 0xABCDEF) +  // masked: only the low byte
         xf_load(0x1000, {0x3F800000, 0xC0000000}) +
         bp_load(0x47, 0x1234) + bp_load(0x64, 0x000100) + bp_load(0x66, 0) + bp_load(0x65, 0));
    flush();
    auto r = pending();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, 1);
    EXPECT_EQ(r[0].word, 0x20123456u);
    EXPECT_EQ(r[1].kind, 1);
    EXPECT_EQ(r[1].word, 0x210000EFu);
    EXPECT_EQ(r[2].kind, 2);
    EXPECT_EQ(r[2].address, 0x1000);
    EXPECT_EQ(r[2].words, (std::vector<uint32_t>{0x3F800000, 0xC0000000}));
    EXPECT_EQ(g_rec.rec_total, g_rec.rec.size());
}

TEST_F(GxRecord, DrawsJoinTheLastDrawRecordOnlyWhenNothingCameBetween) {
    struct Case {
        const char* name;
        Bytes between;               // sent between the two draws
        uint8_t second_primitive;
        bool second_color;
        std::vector<std::vector<uint32_t>> records;  // sub-draw vertex counts per draw record
    } cases[] = {
        {"same primitive and mask", {}, 0x90, false, {{3, 6}}},
        {"a colour appears", cp_load(0x50, k_vcd_pos_color), 0x90, true, {{3}, {6}}},
        {"another primitive", {}, 0x98, false, {{3}, {6}}},
        {"a BP write between", bp_load(0x20, 1), 0x90, false, {{3}, {6}}},
        {"an XF write between", xf_load(0x1000, {1}), 0x90, false, {{3}, {6}}},
        {"CP writes only", cp_load(0xA0, 0x1000), 0x90, false, {{3, 6}}},
    };
    for (const Case& c : cases) {
        SetUp();
        send(cp_load(0x50, k_vcd_pos) + k_formats + triangles(3, false) + c.between +
             draw_cmd(c.second_primitive, 0, 6) + vertices(6, c.second_color));
        flush();
        std::vector<std::vector<uint32_t>> got;
        for (const ParsedRecord& r : pending())
            if (r.kind == 3) got.push_back(r.subs);
        EXPECT_EQ(got, c.records) << c.name;
    }
}

TEST_F(GxRecord, DrawRecordsHoldTheDecodedVerticesAndTheirMask) {
    send(cp_load(0x50, k_vcd_pos_color) + k_formats + triangles(3, true) + draw_cmd(0x90, 0, 0));
    flush();
    EXPECT_EQ(stat(ST_DRAWS), 2u);  // the empty draw counts but records nothing
    auto r = pending();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].primitive, 0x90);
    EXPECT_EQ(r[0].mask, VTX_HAS_COLOR0);
    ASSERT_EQ(r[0].data.size(), 3 * sizeof(GVtx));
    GVtx v[3];
    std::memcpy(v, r[0].data.data(), sizeof v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].pos[0], float(i));
        EXPECT_EQ(v[i].pos[2], 3.0f * i);
        EXPECT_EQ(v[i].color[0][0], i);
        EXPECT_EQ(v[i].color[0][1], 0x20);
        EXPECT_EQ(v[i].color[1][0], 255);  // absent colour 1 reads white
    }
}

TEST_F(GxRecord, FrameCopiesAndDrawDoneAreHandedOverAtTheNextSafePoint) {
    send(bp_load(0x20, 7) + bp_load(0x52, 0x4800));  // XFB copy with clear
    flush();
    auto chunks = drain_queue();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].frames, 1);
    auto r = parse_records(chunks[0].buffer.data(), chunks[0].buffer.size());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].word, 0x52004800u);
    EXPECT_EQ(r[2].kind, 7);  // after the copy's own BP record
    EXPECT_TRUE(g_rec.rec.empty());
    EXPECT_EQ(g_rec.rec_frames, 0);

    // Draw done: a record instead of the finish bit, which waits for the renderer.
    send(bp_load(0x45, 2));
    flush();
    EXPECT_EQ(g_gx.pe_ctrl & 8, 0);
    EXPECT_EQ(stat(ST_DRAW_DONE), 0u);
    chunks = drain_queue();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].frames, 0);
    r = parse_records(chunks[0].buffer.data(), chunks[0].buffer.size());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, 8);
    render_execute(chunks[0].buffer.data(), chunks[0].buffer.size());
    EXPECT_EQ(g_gx.pe_ctrl & 8, 8);
    EXPECT_EQ(stat(ST_DRAW_DONE), 1u);
}

TEST_F(GxRecord, WithInterruptsDisabledAFullQueueDefersTheHandOver) {
    VideoOptions o;
    o.frames_ahead = 1;
    video_configure(o);
    RecordBuffer frame(8, 7);
    ASSERT_TRUE(video_submit(frame, 1, 0));  // the renderer is a frame behind
    PPCContext ctx{};
    ctx.msr = 0;  // the guest runs with external interrupts off
    t_ppc = &ctx;
    __atomic_store_n(&g_ppc_pending, 0, __ATOMIC_SEQ_CST);
    send(bp_load(0x45, 1));
    flush();  // the safe point after the burst must not wait
    EXPECT_TRUE(g_rec.submit_pending);
    EXPECT_EQ(g_rec.rec.size(), 1u);
    EXPECT_EQ(__atomic_load_n(&g_ppc_pending, __ATOMIC_SEQ_CST), 1);  // the poll comes back soon
    EXPECT_EQ(drain_queue().size(), 1u);       // only the frame that was there
    gx_submit_pending();                       // the retry at the next poll
    t_ppc = nullptr;
    __atomic_store_n(&g_ppc_pending, 0, __ATOMIC_SEQ_CST);
    EXPECT_FALSE(g_rec.submit_pending);
    auto chunks = drain_queue();
    ASSERT_EQ(chunks.size(), 1u);
    render_execute(chunks[0].buffer.data(), chunks[0].buffer.size());
    EXPECT_EQ(g_gx.pe_ctrl & 8, 8);
}

TEST_F(GxRecord, ABufferPastOneMegabyteGoesAtTheNextSafePoint) {
    send(cp_load(0x50, k_vcd_pos) + k_formats);
    // 132 bytes a vertex: 8000 vertices is just over 0xFFFFF bytes of records.
    for (int i = 0; i < 8 && drain_queue().empty(); ++i) {
        send(triangles(999, false));
        flush();
    }
    EXPECT_TRUE(g_rec.rec.empty()) << g_rec.rec.size();
    EXPECT_EQ(g_rec.rec_total, 7 + 8 * (4 + 999 * sizeof(GVtx)));
}

TEST_F(GxRecord, RecordsThatCannotBeHandedOverStopGrowingAndTheirDrawsAreDropped) {
    // A display list runs within one burst: 40 draws without vertex data (the
    // start-up vertex descriptor has none) would hold 40 x 65535 vertices.
    Bytes list;
    for (int i = 0; i < 40; ++i) list = list + draw_cmd(0x90, 0, 0xFFFF);
    std::memcpy(g_mem + 0x80000000 + k_data, list.data(), list.size());
    testing::internal::CaptureStderr();
    send(call_list(0x80000000 + k_data, uint32_t(list.size())));
    flush();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stat(ST_DRAWS), 40u);  // counted, if not all recorded
    EXPECT_EQ(stat(ST_VERTICES), 40u * 0xFFFF);
    const char* line = "gx: 255 MiB of records wait for a hand-over: draws past that are dropped\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("records wait", err.find(line) + 20), std::string::npos) << "logged twice: " << err;

    // What was held went at the safe point after the burst, in one record.
    Chunk c;
    ASSERT_TRUE(video_take_chunk(c));
    const size_t per_draw = 4 + 0xFFFF * sizeof(GVtx);
    EXPECT_EQ(c.buffer.size(), k_draw_header + 31 * per_draw);
    uint32_t subs;
    std::memcpy(&subs, c.buffer.data() + 3, 4);
    EXPECT_EQ(subs, 31u);
    video_chunk_done(c);
    EXPECT_FALSE(video_take_chunk(c));

    // Once handed over, draws are recorded again.
    send(draw_cmd(0x90, 0, 3));
    flush();
    auto r = pending();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, REC_DRAW);
}

TEST_F(GxRecord, RendererOffRecordsNothing) {
    video_ = false;
    SetUp();
    send(cp_load(0x50, k_vcd_pos) + k_formats + bp_load(0x20, 1) + xf_load(0, {1}) + triangles(3, false) +
         bp_load(0x52, 0x4000) + bp_load(0x45, 1));
    flush();
    EXPECT_TRUE(g_rec.rec.empty());
    EXPECT_EQ(g_rec.rec_total, 0u);
    EXPECT_TRUE(drain_queue().empty());
    EXPECT_EQ(g_gx.pe_ctrl & 8, 8);
}

}  // namespace
