// The serial interface: pad words from the published controller state, the
// transfers through the I/O buffer, the field poll and the register write rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/disc.h"
#include "frontend/video_input.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "runtime/ppc_contract.h"

namespace {

// Checks how published controller state reaches the guest through the serial registers, either by
// a command in the I/O buffer or by the poll at each video retrace. Tests call publish to plug in
// ports, write the registers, then compare status words, input buffers and the 128 buffer bytes. A
// transfer needs its command byte stored before SICOMCSR is written with bit 0 set. The registers,
// g_gamecube, the published input and the rumble flags are global, so the fixture sets them up
// anew for each test and holds g_hw throughout.
constexpr uint32_t SIPOLL = 0x30, SICOMCSR = 0x34, SISR = 0x38, IOBUF = 0xCD006480;
// A channel takes 12 bytes: its output word, then the high and low input words. Channel 2 has them
// at 24, 28 and 32, and channel 3 ends at 0x30, where SIPOLL begins.
constexpr uint32_t OUTBUF(int c) { return 12 * c; }
constexpr uint32_t INBUFH(int c) { return 12 * c + 4; }
constexpr uint32_t INBUFL(int c) { return 12 * c + 8; }

// Channels left out of the list are zeroed and so count as unplugged; an empty list unplugs the
// lot.
void publish(const std::vector<std::pair<int, ClassicState>>& channels) {
    ClassicState classic[4]{};
    for (const auto& [c, s] : channels) classic[c] = s;
    video_publish_input(PadState{}, classic);
}

std::vector<uint8_t> iobuf(uint32_t n) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(uint8_t(hw_store_read(IOBUF + i, 1)));
    return out;
}

class SiTest : public testing::Test {
protected:
    void SetUp() override {
        lock = std::unique_lock<std::recursive_mutex>(g_hw);
        saved_gamecube = g_gamecube;
        g_gamecube = true;
        si_reset();
        publish({});
        // Bytes still 0xAA after a transfer were not touched by it.
        for (uint32_t i = 0; i < 128; ++i) hw_store_write(IOBUF + i, 0xAA, 1);
        for (int c = 0; c < 4; ++c) video_set_rumble(c, false);
    }
    void TearDown() override {
        si_reset();
        publish({});
        g_gamecube = saved_gamecube;
    }
    // Held until the fixture is destroyed, after TearDown has put the globals back. The mutex is
    // recursive, so register calls on this thread can take it again.
    std::unique_lock<std::recursive_mutex> lock;
    bool saved_gamecube = true;
};

struct PadCase {
    ClassicState state;
    uint32_t word0, word1;
};

TEST_F(SiTest, PadWordsFromClassicState) {
    // Sticks are centred on 0x80 and move 100 steps per 1.0: 1.0 gives 0xE4, -1.0 gives 0x1C and
    // 0.5 gives 0xB2. Results are clamped to a byte, so 1.5 gives 0xFF and -1.5 gives 0. Triggers
    // scale to 255 with the fraction cut off, so 0.5 gives 0x7F.
    const PadCase cases[] = {
        {{}, 0x00808080, 0x80800000},
        {{1, 0, 1.0f, -1.0f, 0.5f, -0.5f, 0.5f, 1.0f}, 0x0080E41C, 0xB24E7FFF},
        {{1, CC_ZL | CC_ZR, 0, 0, 0, 0, 0, 0}, 0x00908080, 0x80800000},
        {{1, CC_HOME | CC_MINUS, 0, 0, 0, 0, 0, 0}, 0x00808080, 0x80800000},
        {{1, 0xFFFF & ~(CC_ZL | CC_ZR | CC_HOME | CC_MINUS), 0, 0, 0, 0, 0, 0}, 0x1FEF8080, 0x80800000},
        {{1, CC_A, 1.5f, -1.5f, 0.005f, -0.005f, 2.0f, -1.0f}, 0x0180FF00, 0x8080FF00},
    };
    for (const PadCase& c : cases) {
        publish({{2, c.state}});
        uint32_t w0 = 0, w1 = 0;
        si_pad_state(2, w0, w1);
        EXPECT_EQ(w0, c.word0) << std::hex << c.state.buttons;
        EXPECT_EQ(w1, c.word1) << std::hex << c.state.buttons;
    }
}

struct TransferCase {
    const char* label;
    bool gamecube;
    uint8_t command;
    int channel;
    // As written to SICOMCSR, where 0 stands for the full 128 bytes.
    uint32_t length;
    std::vector<uint8_t> expect;  // the buffer's first bytes afterwards; the rest stays 0xAA
    uint32_t sisr, comcsr;
    std::string log;
};

// GoogleTest finds this by argument lookup, so it must stay in the struct's namespace; without it
// a failure would print the parameter as raw bytes.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.label; }

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> head, size_t zeros = 0) {
    std::vector<uint8_t> v(head);
    v.insert(v.end(), zeros, 0);
    return v;
}

// Gives the pad words 0x1180E480 and 0x8080FF00, which the read-state row and the poll tests
// expect.
const ClassicState kPort1{1, CC_A | CC_PLUS, 1.0f, 0, 0, 0, 1.0f, 0};

// After a transfer SICOMCSR keeps channel and length, drops the start bit and sets bit 31, plus
// bit 29 on failure. Channel 2 with length 8 and no pad thus reads 0xA0000804, and SISR gets an 8
// in that channel's byte, 0x00000800. A failed transfer leaves the buffer alone, so the command
// byte is still there.
const TransferCase kTransfers[] = {
    {"wii mode: nothing answers", false, 0x00, 0, 3, {0x00, 0xAA}, 0x08000000, 0xA0000300, ""},
    {"reset", true, 0x00, 0, 3, {0x09, 0x00, 0x00, 0xAA}, 0, 0x80000300, ""},
    {"reset, 128 bytes", true, 0x00, 0, 0, bytes({0x09}, 127), 0, 0x80000000, ""},
    {"identify", true, 0xFF, 0, 3, {0x09, 0x00, 0x00, 0xAA}, 0, 0x80000300, ""},
    {"origin", true, 0x41, 0, 10, {0, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0, 0xAA}, 0, 0x80000A00, ""},
    {"calibrate cut short", true, 0x42, 0, 4, {0, 0x80, 0x80, 0x80, 0xAA}, 0, 0x80000400, ""},
    {"read state", true, 0x40, 1, 8, {0x11, 0x80, 0xE4, 0x80, 0x80, 0x80, 0xFF, 0x00, 0xAA}, 0, 0x80000802, ""},
    {"unplugged port", true, 0x40, 2, 8, {0x40, 0xAA}, 0x00000800, 0xA0000804, ""},
    {"unplugged port: the command is never looked at", true, 0x13, 3, 0, {0x13, 0xAA}, 0x00000008, 0xA0000006,
     ""},
    {"unknown command on port 0", true, 0x13, 0, 4, {0, 0, 0, 0, 0xAA}, 0, 0x80000400,
     "si: command 13 to port 0\n"},
};

class SiTransfer : public SiTest, public testing::WithParamInterface<TransferCase> {};

TEST_P(SiTransfer, BufferAndStatus) {
    const TransferCase& c = GetParam();
    g_gamecube = c.gamecube;
    // Port 1 alone is plugged in, yet the rows for port 0 expect answers: outside Wii mode that
    // port replies even with nothing published on it.
    publish({{1, kPort1}});
    hw_store_write(IOBUF, c.command, 1);
    testing::internal::CaptureStderr();
    si_write(SICOMCSR, 1 | uint32_t(c.channel) << 1 | c.length << 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.label;
    std::vector<uint8_t> want = c.expect;
    // The untouched tail is compared too, so a reply longer than the requested length fails.
    if (want.size() < 128) want.resize(128, 0xAA);
    EXPECT_EQ(iobuf(128), want);
    EXPECT_EQ(si_read(SISR), c.sisr);
    EXPECT_EQ(si_read(SICOMCSR), c.comcsr);
}

// Tests are named by index because the labels contain spaces and punctuation, which GoogleTest
// names may not.
INSTANTIATE_TEST_SUITE_P(Table, SiTransfer, testing::ValuesIn(kTransfers),
                         [](const testing::TestParamInfo<TransferCase>& info) { return std::to_string(info.index); });

TEST_F(SiTest, CommunicationStatusWriteRules) {
    g_gamecube = false;
    hw_store_write(IOBUF, 0, 1);
    si_write(SICOMCSR, 0x08000001);  // a failed transfer: bits 31 and 29, mask 27 as written
    EXPECT_EQ(si_read(SICOMCSR), 0xA8000000u);
    // Bit 31 is raised but its mask, bit 30, is clear, and mask 27 does not cover it.
    EXPECT_FALSE(si_interrupt_pending());
    si_write(SICOMCSR, 0x40000000);  // the transfer-complete mask: pending now
    EXPECT_EQ(si_read(SICOMCSR), 0xE0000000u);
    EXPECT_TRUE(si_interrupt_pending());
    EXPECT_EQ(ppc_mmio_read(0xCC003000, 4) & 0x8, 0x8u);
    si_write(SICOMCSR, 0x80000000);  // writing 1 clears bit 31; bit 29 stays; the mask is rewritten
    EXPECT_EQ(si_read(SICOMCSR), 0x20000000u);
    EXPECT_FALSE(si_interrupt_pending());
    EXPECT_EQ(ppc_mmio_read(0xCC003000, 4) & 0x8, 0u);
    si_write(SICOMCSR, 0x20000000);  // bit 29 cannot be written either way
    EXPECT_EQ(si_read(SICOMCSR), 0x20000000u);

    g_gamecube = true;
    si_write(SICOMCSR, 0x00000001);  // a good transfer clears the error
    EXPECT_EQ(si_read(SICOMCSR), 0x80000000u);
}

TEST_F(SiTest, StatusWriteClearsOnlyErrorNibbles) {
    // In Wii mode the four transfers fail, leaving 0x08080808 in SISR.
    g_gamecube = false;
    for (int c = 0; c < 4; ++c) {
        hw_store_write(IOBUF, 0, 1);
        si_write(SICOMCSR, 1 | uint32_t(c) << 1);
    }
    g_gamecube = true;
    si_write(SIPOLL, 0x80);
    // The poll of channel 0 adds 0x20 to its byte, which gives 0x28080808.
    si_retrace_poll();
    EXPECT_EQ(si_read(SISR), 0x28080808u);
    // Ones are written over the 0x20 flag as well as the error bits; the errors clear and the flag
    // stays.
    si_write(SISR, 0xFF08FFFF);
    EXPECT_EQ(si_read(SISR), 0x20000000u);
}

TEST_F(SiTest, RetracePollFillsPortsAndReportsTheRest) {
    publish({{0, kPort1}});
    // Bits 7 down to 4 enable channels 0 to 3.
    si_write(SIPOLL, 0xF0);
    si_write(SICOMCSR, 0x08000000);  // read-status interrupt mask
    hw_vi_retrace();
    EXPECT_EQ(si_read(SISR), 0x20080808u);
    EXPECT_EQ(si_read(SICOMCSR), 0x18000000u);
    EXPECT_TRUE(si_interrupt_pending());
    // Reads the low word first on purpose: it leaves the new-data flag up, so the high-word read
    // below is what clears it.
    EXPECT_EQ(ppc_mmio_read(0xCD006400 + INBUFL(0), 4), 0x8080FF00u);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(si_read(INBUFH(c)), 0x80000000u);
        EXPECT_EQ(si_read(INBUFL(c)), 0u);
    }
    // Reading the high word consumes the new-data status, and with it the interrupt.
    EXPECT_EQ(ppc_mmio_read(0xCC006400 + INBUFH(0), 4), 0x1180E480u);
    // The errors of ports 1 to 3 remain, and they do not hold the interrupt up.
    EXPECT_EQ(si_read(SISR), 0x00080808u);
    EXPECT_EQ(si_read(SICOMCSR), 0x08000000u);
    EXPECT_FALSE(si_interrupt_pending());
}

TEST_F(SiTest, RetracePollOnlyEnabledChannelsAndConnectedPorts) {
    publish({{2, kPort1}});
    si_write(SIPOLL, 0x20);  // channel 2 only
    EXPECT_FALSE(si_retrace_poll());  // no mask set: nothing raised
    EXPECT_EQ(si_read(SISR), 0x00002000u);
    // This read also consumes channel 2's new-data flag, which is why SISR is 0 two checks later.
    EXPECT_EQ(si_read(INBUFH(2)), 0x1180E480u);
    EXPECT_EQ(si_read(INBUFH(0)), 0u);
    EXPECT_EQ(si_read(SISR), 0u);

    // The field's timing bits alone poll nothing; Wii mode polls nothing.
    si_write(SIPOLL, 0x0303030F);
    si_retrace_poll();
    EXPECT_EQ(si_read(SISR), 0u);
    g_gamecube = false;
    si_write(SIPOLL, 0xF0);
    si_retrace_poll();
    EXPECT_EQ(si_read(SISR), 0u);
}

TEST_F(SiTest, RumbleThroughTheOutputBuffers) {
    struct Step {
        bool gamecube;
        uint32_t value;
        bool preset, want;
    };
    const Step steps[] = {
        {true, 0x00400301, false, true},   // low bits 01: on
        {true, 0x00400302, true, false},   // 10: off
        {true, 0x00400002, true, true},    // low bits unchanged: no call
        {true, 0x00400000, true, false},   // 00: off
        {false, 0x00400001, false, false}, // Wii mode: no call
        {true, 0x00400003, true, false},   // 11 is not on
    };
    // The steps must run in order, since a write acts when its low two bits differ from the stored
    // word's. In the third, 0x302 followed by 0x002 leaves them at 10, so the preset true survives
    // and shows that nothing was called.
    for (const Step& s : steps) {
        g_gamecube = s.gamecube;
        video_set_rumble(1, s.preset);
        si_write(OUTBUF(1), s.value);
        EXPECT_EQ(video_rumble_wanted(1), s.want) << std::hex << s.value;
        EXPECT_EQ(si_read(OUTBUF(1)), s.value);
        EXPECT_FALSE(video_rumble_wanted(0));
    }
}

TEST_F(SiTest, OtherOffsetsUseTheStore) {
    // Whole words whatever the width, through both mirrors.
    ppc_mmio_write(0xCC006480, 0x00FFFF41, 1);
    // Although the width was 1, four bytes changed and the fifth kept its filler.
    EXPECT_EQ(iobuf(5), (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x41, 0xAA}));
    ppc_mmio_write(0xCD00643C, 0x12345678, 2);
    EXPECT_EQ(si_read(0x3C), 0x12345678u);
    // Writes to the input buffers are ignored.
    si_write(INBUFH(1), 0xDEADBEEF);
    si_write(INBUFL(1), 0xDEADBEEF);
    EXPECT_EQ(si_read(INBUFH(1)), 0u);
    EXPECT_EQ(si_read(INBUFL(1)), 0u);
}

TEST(VideoClassic, ChannelsOutsideTheRangeReadZero) {
    ClassicState all[4];
    for (int c = 0; c < 4; ++c) all[c] = ClassicState{1, 0xFFFF, 1, 1, 1, 1, 1, 1};
    video_publish_input(PadState{}, all);
    for (int c : {-1, 4, 7}) {
        ClassicState s = video_classic(c);
        EXPECT_EQ(s.connected, 0);
        EXPECT_EQ(s.buttons, 0u);
        EXPECT_EQ(s.left_x, 0.0f);
    }
    // Channel 3 is the last valid one, so the zeros above come from the range check and not from
    // lost input.
    EXPECT_EQ(video_classic(3).buttons, 0xFFFFu);
    video_set_rumble(9, true);
    video_set_rumble(-1, true);
    EXPECT_FALSE(video_rumble_wanted(9));
    ClassicState none[4]{};
    // This test has no fixture to clean up after it, so it unplugs the channels itself.
    video_publish_input(PadState{}, none);
}

}  // namespace
