// The renderer's side of the record stream: register copies, TEV colours,
// the XF range to upload, texture map sources and the actions each record
// calls for, from hand-built record bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gx/gx.h"
#include "gx/gx_state.h"
#include "gx/gx_vertex.h"
#include "hw/hw.h"
#include "render/render_state.h"
#include "tests/record_stream.h"

namespace {

class RenderRecords : public testing::Test {
protected:
    void SetUp() override {
        g_rs = RenderState();
        g_render = RenderActions();
        calls.clear();
    }
    void TearDown() override { g_render = RenderActions(); }

    struct Call {
        char what;
        uint32_t a = 0, b = 0, c = 0, d = 0;
        std::vector<uint8_t> bytes;
    };
    static inline std::vector<Call> calls;
};

TEST_F(RenderRecords, TevColourWritesSetSignedElevenBitComponents) {
    struct Case {
        uint32_t reg, value;
        bool konst;
        int entry;
        int16_t rgba[4];  // components left untouched stay 0
    } cases[] = {
        {0xE0, 0x0FF7FF, false, 0, {-1, 0, 0, 0xFF}},    // low half: R = bits 0-10, A = bits 12-22
        {0xE1, 0x400123, false, 0, {0, -1024, 0x123, 0}},  // high half: B = bits 0-10, G = bits 12-22
        {0xE2, 0x001000, false, 1, {0, 0, 0, 1}},
        {0xE6, 0x8003FF, true, 3, {0x3FF, 0, 0, 0}},      // bit 23: a konst colour
        {0xE7, 0xFFFC00, true, 3, {0, -1, -1024, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        execute(Stream().bp(c.reg, c.value));
        EXPECT_EQ(g_rs.bp[c.reg], c.value);
        const int16_t(*set)[4] = c.konst ? g_rs.tev_konst : g_rs.tev_reg;
        const int16_t(*other)[4] = c.konst ? g_rs.tev_reg : g_rs.tev_konst;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(set[c.entry][k], c.rgba[k]) << std::hex << c.reg << " component " << k;
            EXPECT_EQ(other[c.entry][k], 0) << std::hex << c.reg;
        }
    }
}

TEST_F(RenderRecords, XfWritesAreCopiedAndWidenTheRangeToUpload) {
    g_rs.xf_lo = 0x1058;  // as if all of XF had just been uploaded
    g_rs.xf_hi = 0;
    Stream s;
    s.put<uint8_t>(2).put<uint16_t>(0x20).put<uint16_t>(3).put<uint32_t>(1).put<uint32_t>(2).put<uint32_t>(3);
    s.put<uint8_t>(2).put<uint16_t>(0x10).put<uint16_t>(1).put<uint32_t>(0x3F800000);
    execute(s);
    EXPECT_EQ(g_rs.xf_lo, 0x10u);
    EXPECT_EQ(g_rs.xf_hi, 0x23u);
    EXPECT_EQ(g_rs.xf[0x20], 1u);
    EXPECT_EQ(g_rs.xf[0x22], 3u);
    EXPECT_EQ(g_rs.xf[0x10], 0x3F800000u);
}

TEST_F(RenderRecords, DrawsAndTexturesReachTheirActionsAndTheStreamStaysInStep) {
    g_render.draw = [](uint8_t primitive, uint8_t mask, const uint8_t* subs, uint32_t s) {
        uint32_t first;
        std::memcpy(&first, subs, 4);
        calls.push_back({'d', primitive, mask, s, first, {}});
    };
    g_render.texture_upload = [](uint32_t id, int w, int h, int levels, const uint8_t* pixels) {
        calls.push_back({'t', id, uint32_t(w), uint32_t(h), uint32_t(levels), {pixels, pixels + 4 * (4 * 2 + 2 + 1)}});
    };
    g_render.efb_copy = [] { calls.push_back({'c', g_rs.bp[0x4B], 0, 0, 0, {}}); };

    Stream s;
    // A draw of two sub-draws (2 and 1 vertices), then a BP write that must land.
    s.put<uint8_t>(3).put<uint8_t>(0x98).put<uint8_t>(VTX_HAS_COLOR0).put<uint32_t>(2);
    s.put<uint32_t>(2);
    s.b.resize(s.b.size() + 2 * sizeof(GVtx), 0xAA);
    s.put<uint32_t>(1);
    s.b.resize(s.b.size() + sizeof(GVtx), 0xBB);
    s.bp(0x4B, 0x1234).bp(0x52, 0x0200);
    // A 4 x 2 texture with 2 levels into map 3, a bind on map 1, a copy bind on map 7.
    s.put<uint8_t>(4).put<uint8_t>(3).put<uint32_t>(9).put<uint16_t>(4).put<uint16_t>(2).put<uint8_t>(2);
    for (int i = 0; i < 4 * 2 + 2; ++i) s.put<uint32_t>(0x01010101u * uint32_t(i));
    s.put<uint8_t>(5).put<uint8_t>(1).put<uint32_t>(9);
    s.put<uint8_t>(6).put<uint8_t>(7).put<uint32_t>(0x00F00000);
    s.put<uint8_t>(7).bp(0x20, 0x55);
    execute(s);

    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, 'd');
    EXPECT_EQ(calls[0].a, 0x98u);
    EXPECT_EQ(calls[0].b, VTX_HAS_COLOR0);
    EXPECT_EQ(calls[0].c, 2u);
    EXPECT_EQ(calls[0].d, 2u);
    EXPECT_EQ(calls[1].what, 'c');
    EXPECT_EQ(calls[1].a, 0x1234u);
    EXPECT_EQ(calls[2].what, 't');
    EXPECT_EQ(calls[2].a, 9u);
    EXPECT_EQ(calls[2].b, 4u);
    EXPECT_EQ(calls[2].d, 2u);
    EXPECT_EQ(calls[2].bytes[4 * 9], 9);  // the second level's first pixel
    EXPECT_EQ(g_rs.map_src[3], 9u);
    EXPECT_EQ(g_rs.map_src[1], 9u);
    EXPECT_EQ(g_rs.map_src[7], 0x00F00000u + (1ull << 32));
    EXPECT_EQ(g_rs.bp[0x20], 0x55u);
}

TEST_F(RenderRecords, DrawDoneRaisesTheFinishInterruptOnTheGameSide) {
    hw_run_locked([] {
        gx_init(true);
        g_gx.pe_ctrl = 2;  // finish interrupt enabled
    });
    execute(Stream().put<uint8_t>(8));
    EXPECT_EQ(gx_irq() & 0x400, 0x400);
    EXPECT_EQ(g_gx.st[ST_DRAW_DONE], 1u);
    hw_run_locked([] { gx_init(false); });
}

TEST_F(RenderRecords, ABadRecordByteStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint8_t bad : {uint8_t(0x00), uint8_t(0x09), uint8_t(0xFF)}) {
        Stream s;
        s.bp(0x20, 1).put<uint8_t>(bad);
        char message[64];
        std::snprintf(message, sizeof message, "video: bad record byte %02X", bad);
        EXPECT_EXIT(execute(s), testing::ExitedWithCode(1), message);
    }
}

}  // namespace
