// What game layers set for the Wii Remote library: the Classic Controller
// filter, seen by the game's KPAD and WPAD reads and by the serial
// interface's pad words, and the hosted game's choice of controllers.
#include <mutex>

#include "disc/disc.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "tests/wpad_support.h"

namespace {

// Channel 2's A becomes B, and its left stick is pushed full left.
void swap_a_for_b(int channel, ClassicState& s) {
    if (channel != 1) return;
    if (s.buttons & CC_A) s.buttons = (s.buttons & ~CC_A) | CC_B;
    s.left_x = -1.0f;
}

TEST_F(WpadTest, TheClassicFilterRewritesWhatTheGameAndThePadWordsSee) {
    const ClassicState pressed{1, CC_A, 0, 0, 0, 0, 0, 0};
    publish(PadState{}, {{0, pressed}, {1, pressed}});
    wpad_set_classic_filter(swap_a_for_b);

    // A Wii game's Classic Controller reads.
    game(Game::classic);
    for (uint32_t c : {0u, 1u}) {
        ASSERT_EQ(result("KPADRead", {c, kBuf, 1}), 1);
        EXPECT_EQ(mem_r32(kBuf + 0x60), c == 1 ? uint32_t(CC_B) : uint32_t(CC_A)) << c;
        EXPECT_EQ(read_f32(kBuf + 0x6C), c == 1 ? -1.0f : 0.0f) << c;
        call("WPADRead", {c, kBuf});
        EXPECT_EQ(mem_r16(kBuf + 0x2A), c == 1 ? CC_B : CC_A) << c;
        EXPECT_EQ(int16_t(mem_r16(kBuf + 0x2C)), c == 1 ? -308 : 0) << c;
    }

    // A GameCube game's pads, polled at the field and read from the input buffers.
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    const bool saved_gamecube = g_gamecube;
    g_gamecube = true;
    si_reset();
    si_write(0x30, 0xC0);  // poll ports 1 and 2
    si_retrace_poll();
    struct Port {
        uint32_t word0, word1;
    } want[] = {{0x01808080, 0x80800000}, {0x02801C80, 0x80800000}};  // A; B with the stick left
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(si_read(12 * c + 4), want[c].word0) << c;
        EXPECT_EQ(si_read(12 * c + 8), want[c].word1) << c;
    }
    wpad_set_classic_filter(nullptr);
    si_retrace_poll();
    EXPECT_EQ(si_read(16), 0x01808080u) << "without the filter port 2 has its A again";
    si_reset();
    g_gamecube = saved_gamecube;
}

TEST_F(WpadTest, TheHostedGameChoosesItsControllers) {
    testing::internal::CaptureStderr();
    rt_game_install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kestrun: game layer Plumbrook\n");
    publish(PadState{}, {{0, kPlugged}, {2, kPlugged}});
    struct Case {
        uint32_t which;
        uint32_t type0, type2;  // what channels 1 and 3 probe as
        const char* log;
    } cases[] = {
        {1, 1, 253, ""},
        {2, 2, 2, ""},
        {0, 0, 253, ""},
        {2, 2, 2, ""},
        {3, 2, 2, "fk: fk_wii_controllers(3) names no controllers: left as they are\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(call("fk_wii_controllers", {c.which}).gpr[3], c.which) << "r3 keeps its value";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        for (const auto& [channel, type] : {std::pair{0u, c.type0}, std::pair{2u, c.type2}}) {
            fill_buffer();
            call("WPADProbe", {channel, kBuf});
            EXPECT_EQ(mem_r32(kBuf), type) << c.which << " channel " << channel;
        }
    }
}

}  // namespace
