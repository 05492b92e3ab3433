// The AX command-list processor against answers worked out from its rules:
// the sample reader (ADPCM frames, loops, PCM), the rate converters, envelope,
// filter and mixing, the voice walk with its updates, and every list command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"
#include "tests/ax_support.h"
#include "tests/test_support.h"

namespace {

// Runs the AX voice and mixing code on small inputs whose exact results can be worked out by hand.
// Some tests put samples in g_aram, fill a parameter block and call the sample reader, resampler,
// envelope, filter or mixer directly. Others write blocks, update lists and buffers to guest
// memory, run a command list over them and read back the mix buses, the output buffers and the
// block. The buses, the coefficient flag and the compressor position are globals that outlive a
// list, so the fixture resets them before each test. The frame counter runs on, and tests compare
// it with a value taken at their start.
constexpr uint32_t kList = kAxList, kPb = 0x80210000, kBuf = 0x80220000, kOut = 0x80230000;

// A parameter block held outside guest memory. It starts all zero, so a test sets only the words
// it depends on.
struct Pb {
    uint16_t w[AX_PB_WORDS] = {};
    // High half first: 0x14000 at PB_RATIO_HI stores 1 there and 0x4000 in the word after it.
    void pair(int hi, uint32_t v) {
        w[hi] = uint16_t(v >> 16);
        w[hi + 1] = uint16_t(v);
    }
    uint32_t get(int hi) const { return ax_pair(w, hi); }
};

void put_pb(uint32_t address, const Pb& pb) {
    for (int i = 0; i < AX_PB_WORDS; ++i) mem_w16(address + uint32_t(i) * 2, pb.w[i]);
}

// The result is a snapshot that does not follow guest memory, so it has to be taken after the list
// has run.
Pb get_pb(uint32_t address) {
    Pb pb;
    for (int i = 0; i < AX_PB_WORDS; ++i) pb.w[i] = mem_r16(address + uint32_t(i) * 2);
    return pb;
}

// 16-bit PCM samples in ARAM at sample address `at`.
void aram_pcm16(uint32_t at, const std::vector<int16_t>& s) {
    // High byte first, two bytes to a sample: sample address 0x100 begins at byte 0x200.
    for (size_t i = 0; i < s.size(); ++i) {
        g_aram[(at + i) * 2] = uint8_t(uint16_t(s[i]) >> 8);
        g_aram[(at + i) * 2 + 1] = uint8_t(s[i]);
    }
}

// A 16-bit PCM voice through the PCM decoder at unity gain: its samples come out as stored.
Pb pcm16_voice(uint32_t start, uint32_t end) {
    Pb pb;
    pb.w[PB_FORMAT] = 0x0A;
    // With this format the product is shifted down by 11, so 0x0800 (2048) multiplies by exactly
    // one.
    pb.w[PB_GAIN] = 0x0800;
    pb.pair(PB_CUR_HI, start);
    pb.pair(PB_END_HI, end);
    pb.w[PB_RUNNING] = 1;
    // Type 2 bypasses rate conversion: each output takes one input sample.
    pb.w[PB_SRC_TYPE] = 2;
    // The largest positive envelope volume is just short of one, so a rendered 1000 comes out as
    // 1000 * 32767 >> 15 = 999. This is why the voice tests expect a factor of 32767 even when the
    // mixer volume is unity.
    pb.w[PB_ENV_VOL] = 0x7FFF;
    return pb;
}

class AxTest : public testing::Test {
protected:
    // Selects the GameCube's command set and clears the state that one list hands to the next. The
    // Wii test switches g_gamecube off and leaves it so; setting it here is what brings the
    // following test back.
    void SetUp() override {
        test_guest_memory();
        g_gamecube = true;
        aram_init(0x1000000);
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        g_ax_have_coefs = false;
        g_ax_compressor_pos = 0;
    }
    // Draws n samples straight from the reader, with no rate conversion, then stores the reader's
    // state into pb. The address, history and running flag that tests check afterwards are
    // therefore those left by the last sample drawn.
    std::vector<int32_t> read_samples(Pb& pb, int n) {
        Accel a;
        a.load(pb.w, true, PB_RUNNING, PB_STREAM);
        std::vector<int32_t> out(static_cast<size_t>(n));
        for (int32_t& s : out) s = a.sample();
        a.store();
        return out;
    }
};

// ---- The sample reader ----

// An ADPCM voice at nibble address 2 of a frame at byte 0 whose header is ps.
Pb adpcm_voice(uint8_t ps, std::initializer_list<uint8_t> bytes, uint32_t end = 0x100) {
    g_aram[0] = ps;
    uint32_t i = 1;
    for (uint8_t b : bytes) g_aram[i++] = b;
    Pb pb;
    pb.w[PB_PRED_SCALE] = ps;
    // Nibble addresses: 0 and 1 are the header byte, so the first sample is nibble 2, the high
    // half of byte 1.
    pb.pair(PB_CUR_HI, 2);
    pb.pair(PB_END_HI, end);
    pb.w[PB_RUNNING] = 1;
    return pb;
}

// Each sample is the signed nibble shifted left by the scale, plus the two histories weighted in
// units of 1/2048. First case: nibbles 1, 2, 3, 4 with a weight of one on the previous output add
// up to 1, 3, 6, 10. Second case: scale 2 multiplies by 4, so nibble F (-1) gives -4 and 8 (-8)
// gives -32. Last case: 7 * 4096 + 2 * 30000 is far above the 16-bit range and is held at 32767.
TEST_F(AxTest, AdpcmKnownAnswers) {
    struct Case {
        const char* what;
        uint8_t ps;
        std::vector<uint8_t> bytes;
        int16_t c1, c2, h1, h2;
        std::vector<int32_t> want;
    } cases[] = {
        {"first-order prediction", 0x00, {0x12, 0x34}, 2048, 0, 0, 0, {1, 3, 6, 10}},
        {"scale and negative nibbles", 0x02, {0xF8, 0x70}, 0, 0, 0, 0, {-4, -32, 28, 0}},
        {"second pair, two histories", 0x10, {0x00}, 0, -1024, 100, 50, {-25, -50}},
        {"clamped", 0x0C, {0x77}, 4096, 0, 30000, 0, {32767, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pb pb = adpcm_voice(c.ps, {});
        for (size_t i = 0; i < c.bytes.size(); ++i) g_aram[1 + i] = c.bytes[i];
        // The header's upper nibble selects the coefficient pair and its lower nibble the scale:
        // 0x10 means pair 1, stored in words 2 and 3 of the table, at scale 0.
        int pair = (c.ps >> 4) & 7;
        pb.w[PB_ADPCM_COEFS + 2 * pair] = uint16_t(c.c1);
        pb.w[PB_ADPCM_COEFS + 2 * pair + 1] = uint16_t(c.c2);
        pb.w[PB_HIST1] = uint16_t(c.h1);
        pb.w[PB_HIST2] = uint16_t(c.h2);
        EXPECT_EQ(read_samples(pb, int(c.want.size())), c.want);
    }
}

// A frame is 8 bytes, a header and 14 sample nibbles. Seven bytes of 0x11 use up nibbles 2 to 15;
// the reader must then take byte 8 (0x03) as the new header rather than as samples and go on at
// nibble 18. That nibble is 1, and 1 << 3 = 8, which leaves the address at 19.
TEST_F(AxTest, AdpcmFrameHeaderChangesScale) {
    Pb pb = adpcm_voice(0x00, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x03, 0x10});
    std::vector<int32_t> s = read_samples(pb, 15);
    EXPECT_EQ(s[13], 1) << "last nibble of the first frame";
    EXPECT_EQ(s[14], 8) << "first nibble of the next frame, scale 3";
    EXPECT_EQ(pb.get(PB_CUR_HI), 19u);
    EXPECT_EQ(pb.w[PB_PRED_SCALE], 0x03);
}

// The end address is inclusive: nibbles 2, 3, 4 and 5 all sound, and from then on the reader
// returns zeros. The address moves to the loop address even though the voice does not loop.
TEST_F(AxTest, NonLoopingVoiceStopsAtItsEnd) {
    Pb pb = adpcm_voice(0x00, {0x11, 0x11, 0x11}, 5);
    pb.pair(PB_LOOP_HI, 2);
    std::vector<int32_t> s = read_samples(pb, 6);
    EXPECT_EQ(s, (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(pb.w[PB_RUNNING], 0);
    EXPECT_EQ(pb.get(PB_CUR_HI), 2u) << "left at the loop address";
}

TEST_F(AxTest, LoopReloadsPredictorAndHistory) {
    Pb pb = adpcm_voice(0x00, {0x11, 0x11, 0x11}, 5);
    pb.pair(PB_LOOP_HI, 2);
    pb.w[PB_LOOP_FLAG] = 1;
    pb.w[PB_LOOP_PRED_SCALE] = 0x01;
    // A coefficient of 2048 adds the previous output at full weight, so the first four samples
    // reach 4. If that history were carried over the loop, the fifth sample would be 2 + 4 = 6;
    // the reloaded history makes it 2 + 100.
    pb.w[PB_ADPCM_COEFS] = 2048;
    pb.w[PB_LOOP_HIST1] = 100;
    std::vector<int32_t> s = read_samples(pb, 5);
    // Fifth sample: nibble 1 at scale 1, plus history 100 at one half (c1 = 2048, Q11).
    EXPECT_EQ(s[4], 2 + 100);
    EXPECT_EQ(pb.w[PB_RUNNING], 1);
    EXPECT_EQ(pb.get(PB_CUR_HI), 3u);
}

// With PB_STREAM set, a loop is counted and the running history stays: PB_HIST1 holds the last
// output, 1, and not the 999 planted in the loop history. The jump happens as soon as the end
// nibble has been read, since two reads already show the address back at 2.
TEST_F(AxTest, StreamLoopCountsAndKeepsHistory) {
    Pb pb = adpcm_voice(0x00, {0x11, 0x11}, 3);
    pb.pair(PB_LOOP_HI, 2);
    pb.w[PB_LOOP_FLAG] = 1;
    pb.w[PB_STREAM] = 1;
    pb.w[PB_LOOP_HIST1] = 999;
    read_samples(pb, 2);
    EXPECT_EQ(pb.w[PB_STREAM_LOOPS], 1);
    EXPECT_EQ(int16_t(pb.w[PB_HIST1]), 1);
    EXPECT_EQ(pb.get(PB_CUR_HI), 2u);
}

// The format word chooses sample width, gain shift and address stepping. 8-bit samples are
// multiplied unsigned, 0x80 * 3 = 384; with a shift of 16, 0x4000 * 0x4000 >> 16 = 0x1000.
// Addresses count samples of the chosen width, so two 8-bit reads and two 16-bit reads both end at
// 2.
TEST_F(AxTest, PcmDecoderModes) {
    struct Case {
        const char* what;
        uint16_t format, gain;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> want;
        uint32_t cur_after;
    } cases[] = {
        {"16-bit at unity", 0x0A, 0x0800, {0x12, 0x34, 0xFF, 0xFE}, {0x1234, -2}, 2},
        {"8-bit unsigned, no shift", 0x19, 3, {0x80, 0x01}, {384, 3}, 2},
        {"16-bit, shift 16", 0x2A, 0x4000, {0x40, 0x00}, {0x1000}, 1},
        {"address held by mode 1", 0x06, 0x0800, {0x00, 0x07, 0x00, 0x09}, {7, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < c.bytes.size(); ++i) g_aram[i] = c.bytes[i];
        Pb pb;
        pb.w[PB_FORMAT] = c.format;
        pb.w[PB_GAIN] = c.gain;
        pb.pair(PB_END_HI, 0x100);
        EXPECT_EQ(read_samples(pb, int(c.want.size())), c.want);
        EXPECT_EQ(pb.get(PB_CUR_HI), c.cur_after);
    }
}

// ---- Rate conversion ----

std::vector<int32_t> convert(Pb& pb, int n) {
    // Same load and store as in read_samples, but the samples pass through ax_resample, which also
    // updates the four-sample ring at PB_LAST and the fraction in pb.
    Accel a;
    a.load(pb.w, true, PB_RUNNING, PB_STREAM);
    std::vector<int32_t> out(static_cast<size_t>(n));
    ax_resample(pb.w, a, out.data(), n);
    a.store();
    return out;
}

// At a ratio of one, each output pulls one sample into the ring and returns the oldest of the
// four. The ring starts as 1, 2, 3, 4; after the first pull it is 2, 3, 4, 10 and gives 2. The
// sixth pull reads past the five samples into zeroed ARAM, hence the final 0 in the ring.
TEST_F(AxTest, LinearAtUnityIsTheInputDelayedByTheRing) {
    aram_pcm16(0, {10, 20, 30, 40, 50});
    Pb pb = pcm16_voice(0, 0x100);
    pb.w[PB_SRC_TYPE] = 1;
    pb.pair(PB_RATIO_HI, 0x10000);
    for (int i = 0; i < 4; ++i) pb.w[PB_LAST + i] = uint16_t(i + 1);
    EXPECT_EQ(convert(pb, 6), (std::vector<int32_t>{2, 3, 4, 10, 20, 30}));
    EXPECT_EQ(std::vector<uint16_t>(pb.w + PB_LAST, pb.w + PB_LAST + 4), (std::vector<uint16_t>{30, 40, 50, 0}));
    EXPECT_EQ(pb.w[PB_FRAC], 0);
}

TEST_F(AxTest, LinearAtHalfRateInterpolates) {
    aram_pcm16(0, {1000, 2000});
    Pb pb = pcm16_voice(0, 0x100);
    pb.w[PB_SRC_TYPE] = 1;
    pb.pair(PB_RATIO_HI, 0x8000);
    for (int i = 0; i < 4; ++i) pb.w[PB_LAST + i] = 0;
    pb.w[PB_LAST + 1] = 400;
    // f = 0x8000: halfway between oldest (0) and second (400); then one sample in, f = 0.
    EXPECT_EQ(convert(pb, 3), (std::vector<int32_t>{200, 400, 200}));
    EXPECT_EQ(pb.w[PB_FRAC], 0x8000);
}

TEST_F(AxTest, PolyphaseUsesTheSelectedTableRow) {
    aram_pcm16(0, {1000, 2000, 3000});
    // Table 2 has a different value for every row and tap, and the other tables hold -1, so
    // reading the wrong table, row or tap order changes the result.
    for (int t = 0; t < 4; ++t)
        for (int row = 0; row < 128; ++row)
            for (int k = 0; k < 4; ++k) g_ax_coefs[(t * 128 + row) * 4 + k] = int16_t(t == 2 ? (k + 1) * 1024 + row : -1);
    g_ax_have_coefs = true;
    Pb pb = pcm16_voice(0, 0x100);
    pb.w[PB_SRC_TYPE] = 0;
    pb.w[PB_COEF_SELECT] = 6;  // low two bits: table 2
    // A step of 1.25 input samples per output. The row is the top seven bits of the 16-bit
    // fraction: 0x4000 >> 9 = 32.
    pb.pair(PB_RATIO_HI, 0x14000);
    std::vector<int32_t> s = convert(pb, 2);
    // Output 0: one sample in, f = 0x4000, row 32: ring 0,0,0,1000.
    EXPECT_EQ(s[0], int32_t((1000LL * (4 * 1024 + 32)) >> 15));
    // Output 1: p = 0x18000, one sample in, f = 0x8000, row 64: ring 0,0,1000,2000.
    EXPECT_EQ(s[1], int32_t((1000LL * (3 * 1024 + 64) + 2000LL * (4 * 1024 + 64)) >> 15));
    EXPECT_EQ(pb.w[PB_FRAC], 0x8000);
}

// The fixture has cleared g_ax_have_coefs, so type 0 must behave as type 1 does: one sample in
// makes the ring 8, 9, 10, 1000, and the oldest comes out.
TEST_F(AxTest, PolyphaseWithoutTheTableFallsBackToLinear) {
    aram_pcm16(0, {1000});
    Pb pb = pcm16_voice(0, 0x100);
    pb.w[PB_SRC_TYPE] = 0;
    pb.pair(PB_RATIO_HI, 0x10000);
    for (int i = 0; i < 4; ++i) pb.w[PB_LAST + i] = uint16_t(7 + i);
    EXPECT_EQ(convert(pb, 1), (std::vector<int32_t>{8}));
}

// The ring is kept up to date even when no converter reads it, so a voice that changes its type
// later starts from its own recent samples.
TEST_F(AxTest, NoConversionKeepsTheLastFourOutputs) {
    aram_pcm16(0, {5, 6, 7, 8, 9});
    Pb pb = pcm16_voice(0, 0x100);
    EXPECT_EQ(convert(pb, 5), (std::vector<int32_t>{5, 6, 7, 8, 9}));
    EXPECT_EQ(std::vector<uint16_t>(pb.w + PB_LAST, pb.w + PB_LAST + 4), (std::vector<uint16_t>{6, 7, 8, 9}));
}

// This ratio asks for nearly 65536 input samples per output, about two million for 32 outputs. The
// test allows at most 16 per output, so the work for one voice stays bounded whatever the guest
// writes.
TEST_F(AxTest, HugeRatioDoesNotStallTheList) {
    Pb pb = pcm16_voice(0, 0x3FFFFFFF);
    pb.w[PB_SRC_TYPE] = 1;
    pb.pair(PB_RATIO_HI, 0xFFFFFFFF);
    convert(pb, 32);
    EXPECT_LE(pb.get(PB_CUR_HI), 32u * 16 + 1);
}

// ---- Envelope, filter, mixing ----

TEST_F(AxTest, EnvelopeRampsAndWraps) {
    // The volume is applied first and the step added after it: the first sample uses 0x4000, the
    // second 0x4100, and three samples leave 0x4300 in the block for the next call.
    Pb pb;
    pb.w[PB_ENV_VOL] = 0x4000;
    pb.w[PB_ENV_DELTA] = 0x0100;
    int32_t s[3] = {1000, 1000, 1000};
    ax_envelope(pb.w, PB_ENV_VOL, s, 3);
    EXPECT_EQ(s[0], 500);
    EXPECT_EQ(s[1], 507);  // 1000 x 0x4100 >> 15
    EXPECT_EQ(pb.w[PB_ENV_VOL], 0x4300);
    pb.w[PB_ENV_VOL] = 0x7FFF;
    pb.w[PB_ENV_DELTA] = 1;
    int32_t t[2] = {1000, 1000};
    ax_envelope(pb.w, PB_ENV_VOL, t, 2);
    EXPECT_EQ(t[1], -1000) << "the volume wraps to -32768 as a 16-bit value";
}

// Each output is (A * input + B * previous output) >> 15. From a previous output of 0 that gives
// 500, then 500 + 250 = 750, and the last output stays in PB_LPF_Y for the next call.
TEST_F(AxTest, LowPassFilter) {
    Pb pb;
    pb.w[PB_LPF_A] = 0x4000;
    pb.w[PB_LPF_B] = 0x4000;
    int32_t s[2] = {1000, 1000};
    ax_lowpass(pb.w, s, 2);
    EXPECT_EQ(s[0], 1000) << "off";
    pb.w[PB_LPF_ON] = 1;
    ax_lowpass(pb.w, s, 2);
    EXPECT_EQ(s[0], 500);
    EXPECT_EQ(s[1], 750);
    EXPECT_EQ(pb.w[PB_LPF_Y], 750);
    // Read as a signed word, 0xFFFF would be -1 and the result 748. Read unsigned, the sum passes
    // 66000 and is held at 32767.
    pb.w[PB_LPF_A] = 0xFFFF;  // the input coefficient is unsigned
    pb.w[PB_LPF_B] = 0x7FFF;
    int32_t loud[1] = {32767};
    ax_lowpass(pb.w, loud, 1);
    EXPECT_EQ(loud[0], 32767);
}

TEST_F(AxTest, MixingWithAndWithoutRamps) {
    Pb pb;
    // Words 9 and 10 are main left's volume and step; words 13 and 14 are the same for aux A left.
    // Both have a step, but only main has its ramp bit, so word 13 must stay at 0x8000.
    pb.w[PB_MIXER] = 0x0001 | 0x0008 | 0x0010;  // main left with the main ramp, aux A left without its ramp
    pb.w[9] = 0x4000;
    pb.w[10] = 0x0100;
    pb.w[13] = 0x8000;
    pb.w[14] = 0x0100;
    int32_t s[32];
    for (int32_t& x : s) x = 1000;
    // A value already in the slot shows that the mixer adds to the bus instead of overwriting it.
    g_ax_mix[0][40] = 7;
    ax_mix_gc(pb.w, s, 32, 32);
    EXPECT_EQ(g_ax_mix[0][32], 500);
    EXPECT_EQ(g_ax_mix[0][33], 507);
    EXPECT_EQ(g_ax_mix[0][40], 7 + (1000 * (0x4000 + 8 * 0x100) >> 15));
    EXPECT_EQ(g_ax_mix[0][31], 0) << "only the sub-frame's slots";
    EXPECT_EQ(pb.w[9], 0x6000);
    // Word 41 keeps the last value mixed into main left: 1000 * 0x5F00 >> 15 = 742.
    EXPECT_EQ(pb.w[41], (1000 * (0x4000 + 31 * 0x100)) >> 15);
    EXPECT_EQ(g_ax_mix[3][63], 1000) << "unsigned volume 0x8000 is unity";
    EXPECT_EQ(pb.w[13], 0x8000);
    EXPECT_EQ(g_ax_mix[1][32], 0) << "main right not enabled";
}

// ---- The voice walk ----

List voice_list(uint32_t pb) { return List().op({2}).addr(pb).op({3, 15}); }

// The input rises by 10 per sample, so a slot's value tells which sample landed there. The voice
// starts at 0x100, and one frame of 160 outputs moves the written-back address by 160.
TEST_F(AxTest, VoiceWalkRendersAndWritesBack) {
    std::vector<int16_t> in(200);
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i * 10);
    aram_pcm16(0x100, in);
    Pb pb = pcm16_voice(0x100, 0x100 + 199);
    pb.w[PB_MIXER] = 0x0002;  // main right
    pb.w[11] = 0x8000;
    put_pb(kPb, pb);
    voice_list(kPb).run();
    for (int i = 0; i < AX_FRAME; ++i) ASSERT_EQ(g_ax_mix[1][i], (i * 10 * 32767) >> 15) << i;
    Pb after = get_pb(kPb);
    EXPECT_EQ(after.get(PB_CUR_HI), 0x100u + 160);
    EXPECT_EQ(after.w[PB_RUNNING], 1);
}

// The end address is inclusive, so samples 0 to 49 sound. The voice stops in the middle of the
// second 32-sample sub-frame, and the slots from 50 on stay untouched.
TEST_F(AxTest, VoiceReachingItsEndStopsWithinTheFrame) {
    aram_pcm16(0, std::vector<int16_t>(50, 1000));
    Pb pb = pcm16_voice(0, 49);
    pb.w[PB_MIXER] = 0x0001;
    pb.w[9] = 0x8000;
    put_pb(kPb, pb);
    voice_list(kPb).run();
    EXPECT_EQ(g_ax_mix[0][49], (1000 * 32767) >> 15);
    EXPECT_EQ(g_ax_mix[0][50], 0);
    EXPECT_EQ(g_ax_mix[0][159], 0);
    EXPECT_EQ(get_pb(kPb).w[PB_RUNNING], 0);
}

TEST_F(AxTest, UpdatesApplyPerSubFrame) {
    aram_pcm16(0, std::vector<int16_t>(200, 1000));
    Pb pb = pcm16_voice(0, 199);
    pb.w[PB_MIXER] = 0x0001;
    pb.w[9] = 0x8000;
    // One count per sub-frame of 32 samples. The pairs lie in one run and are used up in order, so
    // the ignored pair of sub-frame 0 must still be stepped over, or sub-frame 2 would begin at
    // the wrong pair.
    pb.w[PB_UPDATES + 0] = 1;  // sub-frame 0: an index past the block, ignored
    pb.w[PB_UPDATES + 2] = 2;  // sub-frame 2: main left volume halves, then the voice stops
    pb.w[PB_UPDATE_HI] = 0x0022;
    pb.w[PB_UPDATE_LO] = 0x0000;
    put_pb(kPb, pb);
    // Pairs of word index and new value. Word 7 is the running flag here; clearing it in sub-frame
    // 2 silences the voice from sample 64 on.
    uint16_t updates[] = {98, 0x1234, 9, 0x4000, 7, 0};
    for (size_t i = 0; i < 6; ++i) mem_w16(kBuf + uint32_t(i) * 2, updates[i]);
    voice_list(kPb).run();
    int32_t full = (1000 * 32767) >> 15;
    EXPECT_EQ(g_ax_mix[0][0], full);
    EXPECT_EQ(g_ax_mix[0][63], full);
    EXPECT_EQ(g_ax_mix[0][64], 0) << "stopped from sub-frame 2 on";
    Pb after = get_pb(kPb);
    EXPECT_EQ(after.w[PB_RUNNING], 0);
    EXPECT_EQ(after.w[9], 0x4000);
    EXPECT_EQ(after.w[97], 0);
}

// 8-bit PCM: the byte times the gain is a 16-bit sample, and bytes from 0x80
// up make it negative. Every converter must pass the 16-bit value on.
TEST_F(AxTest, EightBitPcmIsSixteenBitThroughEveryConverter) {
    constexpr uint8_t kByte = 0xC8;
    constexpr uint16_t kGain = 0x100;
    // 200 * 256 = 51200 does not fit in 16 signed bits and becomes -14336. A converter that passed
    // on the wide product would mix a positive value.
    const int32_t sample = int16_t(kByte * kGain);  // 51200 as 16 bits
    ASSERT_LT(sample, 0);
    std::memset(g_aram, kByte, 0x1000);
    struct Case {
        const char* what;
        uint16_t src_type;
        bool coefs;
        int tolerance;  // the shipped polyphase taps sum to 32768 within 3
    } cases[] = {{"polyphase", 0, true, 2}, {"linear", 1, false, 0}, {"none", 2, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.coefs) ASSERT_TRUE(ax_load_coefs(DSP_COEF_DIR));
        else g_ax_have_coefs = false;
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        Pb pb;
        pb.w[PB_FORMAT] = 0x19;
        pb.w[PB_GAIN] = kGain;
        pb.pair(PB_END_HI, 0xFFF);
        pb.w[PB_RUNNING] = 1;
        pb.w[PB_SRC_TYPE] = c.src_type;
        pb.pair(PB_RATIO_HI, 0x10000);
        // The ring is filled with the sample itself, so the converters are at the steady level
        // from the first output and the whole frame can be compared with one value.
        for (int i = 0; i < 4; ++i) pb.w[PB_LAST + i] = uint16_t(sample);
        pb.w[PB_ENV_VOL] = 0x7FFF;
        pb.w[PB_MIXER] = 0x0001;
        pb.w[9] = 0x8000;
        put_pb(kPb, pb);
        List().op({2}).addr(kPb).op({3, 14}).addr(kBuf).addr(kOut).op({15}).run();
        // The right shift rounds down: -14336 * 32767 / 32768 is about -14335.56, which becomes
        // -14336.
        const int32_t want = int32_t((int64_t(sample) * 0x7FFF) >> 15);
        int off = 0;  // samples of the frame further than the tolerance from want
        for (int i = 0; i < AX_FRAME; ++i) off += std::abs(g_ax_mix[0][i] - want) > c.tolerance;
        EXPECT_EQ(off, 0) << "sample 0 is " << g_ax_mix[0][0] << ", want " << want;
        EXPECT_NEAR(int16_t(mem_r16(kOut + 4 * 100 + 2)), want, c.tolerance) << "left of frame 100";
    }
}

// An update list outside memory is skipped: the voice keeps its words (its
// link to the next block among them) and the chain goes on to that block.
TEST_F(AxTest, UpdateListOutsideMemoryIsSkipped) {
    // kLow is what the link to kNext turns into if its high word is overwritten with zero:
    // 0x80210200 becomes 0x80000200.
    constexpr uint32_t kNext = kPb + 0x200, kLow = 0x80000000 | (kNext & 0xFFFF);
    aram_pcm16(0, std::vector<int16_t>(1000, 1000));
    Pb first = pcm16_voice(0, 999);
    // Words 0 and 1 hold the address of the next block in the chain.
    first.pair(0, kNext & 0x1FFFFFFF);
    first.w[PB_UPDATES + 0] = 2;
    first.w[PB_UPDATES + 3] = 1;
    first.w[PB_UPDATE_HI] = 0x0500;  // 0x85000000, between the two memories
    first.w[PB_UPDATE_LO] = 0x0000;
    put_pb(kPb, first);
    put_pb(kNext, pcm16_voice(200, 999));
    // A running voice where a lost high word of the link would lead.
    put_pb(kLow, pcm16_voice(400, 999));
    testing::internal::CaptureStderr();
    // Two runs: the voices must advance in both, while the message may appear only in the first.
    voice_list(kPb).run();
    voice_list(kPb).run();
    std::string err = testing::internal::GetCapturedStderr();
    Pb after = get_pb(kPb);
    EXPECT_EQ(after.get(0), kNext & 0x1FFFFFFF) << "the link is kept";
    EXPECT_EQ(after.get(PB_CUR_HI), 2u * AX_FRAME) << "the voice itself plays on";
    EXPECT_EQ(get_pb(kNext).get(PB_CUR_HI), 200u + 2 * AX_FRAME) << "the next block is visited";
    EXPECT_EQ(get_pb(kLow).get(PB_CUR_HI), 400u) << "low memory is left alone";
    const std::string line = "ax: parameter updates outside memory at 85000000; skipped";
    size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "logged once: " << err;
}

// Each visit to the block renders another 160 samples, so the final address counts the visits. The
// end address is far enough away that the voice itself does not stop the loop.
TEST_F(AxTest, LoopingChainEndsAfter1024Blocks) {
    Pb pb = pcm16_voice(0, 0x3FFFFFFF);
    pb.pair(0, kPb & 0x1FFFFFFF);  // points at itself
    put_pb(kPb, pb);
    voice_list(kPb).run();
    EXPECT_EQ(get_pb(kPb).get(PB_CUR_HI), 1024u * 160);
    // Walking it again in the same list visits nothing more.
    put_pb(kPb, pb);
    // The limit of 1024 blocks belongs to the list, not to one walk: the first command 3 uses it
    // up and the other two find nothing left.
    List().op({2}).addr(kPb).op({3, 3, 3, 15}).run();
    EXPECT_EQ(get_pb(kPb).get(PB_CUR_HI), 1024u * 160);
}

TEST_F(AxTest, BlocksOutsideMemoryAreSkipped) {
    testing::internal::CaptureStderr();
    voice_list(0x85000000).run();                       // PB between the two memories
    List().op({6}).addr(0x8FFFFFF0).op({15}).run();     // output straddling the gap
    // Passed without the 0x80000000 bit, yet reported as 85000000: the message gives the address
    // as the guest's cached one.
    ax_command_list(0x05000000);                        // the list itself
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ax: parameter block outside memory at 85000000"), std::string::npos) << err;
    EXPECT_NE(err.find("ax: command list outside memory at 85000000"), std::string::npos) << err;
}

// ---- List commands ----

TEST_F(AxTest, EndAloneCountsAFrame) {
    // The counter moves when a list reaches its end command, which the later tests use as proof
    // that it got there.
    uint64_t f = g_ax_frame;
    List().op({15}).run();
    EXPECT_EQ(g_ax_frame, f + 1);
}

TEST_F(AxTest, BufferSetup) {
    // Nine records of 6 bytes, one per bus: a 32-bit start value and a 16-bit step per sample. A
    // start of zero clears the bus and its step is ignored, so bus 0 stays 0 despite its step of
    // 5. Bus 1 counts down from 100 to 100 - 159 = -59.
    uint32_t rec = kBuf;
    for (int k = 0; k < 9; ++k) {
        uint32_t start = k == 0 ? 0 : k == 1 ? 100 : 1;
        int16_t step = k == 0 ? 5 : k == 1 ? -1 : 0;
        mem_w32(rec + uint32_t(k) * 6, start);
        mem_w16(rec + uint32_t(k) * 6 + 4, uint16_t(step));
    }
    g_ax_mix[0][3] = 9;
    List().op({0}).addr(kBuf).op({15}).run();
    EXPECT_EQ(g_ax_mix[0][3], 0);
    EXPECT_EQ(g_ax_mix[0][159], 0);
    EXPECT_EQ(g_ax_mix[1][0], 100);
    EXPECT_EQ(g_ax_mix[1][1], 99);
    EXPECT_EQ(g_ax_mix[1][159], -59);
    EXPECT_EQ(g_ax_mix[8][77], 1);
}

// Command 14 writes bus 2 to the first address as plain 32-bit values, and buses 1 and 0 to the
// second as clamped 16-bit pairs. A pair is 4 bytes, with the left half at offset 2.
TEST_F(AxTest, OutputIsRightThenLeftAndClamped) {
    for (int i = 0; i < AX_FRAME; ++i) {
        g_ax_mix[0][i] = 40000;
        g_ax_mix[1][i] = -i;
        g_ax_mix[2][i] = i * 3;
    }
    List().op({14}).addr(kBuf).addr(kOut).op({15}).run();
    EXPECT_EQ(mem_r16(kOut + 4 * 5), uint16_t(-5));
    EXPECT_EQ(mem_r16(kOut + 4 * 5 + 2), 32767);
    EXPECT_EQ(mem_r32(kBuf + 4 * 7), 21u);
    g_ax_mix[0][0] = -40000;
    List().op({14}).addr(kBuf).addr(kOut).op({15}).run();
    EXPECT_EQ(mem_r16(kOut + 2), 0x8000);
}

TEST_F(AxTest, BusTransfers) {
    auto set = [] {
        // Bus b holds b * 1000 + i at slot i, so a value found in an output buffer names both its
        // bus and its slot.
        for (int b = 0; b < 9; ++b)
            for (int i = 0; i < AX_FRAME; ++i) g_ax_mix[b][i] = b * 1000 + i;
    };
    // Consecutive buffers of 160 words (640 bytes) therefore begin with 7, 167, 327 and so on, and
    // a sum shows which one was added.
    fill_s32(kBuf, 9 * AX_FRAME, [](int i) { return i + 7; });  // source buffers: 7, 8, ...
    auto s32 = [](uint32_t a) { return int32_t(mem_r32(a)); };
    {
        SCOPED_TRACE("4: aux A send and return");
        set();
        // Buses 3, 4 and 5 go out as three buffers in a row; the three returned buffers are then
        // added to buses 0, 1 and 2.
        List().op({4}).addr(kOut).addr(kBuf).op({15}).run();
        EXPECT_EQ(s32(kOut + 4 * 2), 3002);
        EXPECT_EQ(s32(kOut + 640 + 4 * 2), 4002);
        EXPECT_EQ(s32(kOut + 1280), 5000);
        EXPECT_EQ(g_ax_mix[0][2], 2 + 9);
        EXPECT_EQ(g_ax_mix[2][0], 2000 + 327);
    }
    {
        SCOPED_TRACE("5 with a zero send: return only");
        set();
        mem_w32(kOut, 0xDEADBEEF);
        // A send address of zero means no send, which the marker at kOut confirms.
        List().op({5, 0, 0}).addr(kBuf).op({15}).run();
        EXPECT_EQ(mem_r32(kOut), 0xDEADBEEFu);
        EXPECT_EQ(g_ax_mix[1][0], 1000 + 167);
    }
    {
        SCOPED_TRACE("6: main out");
        set();
        List().op({6}).addr(kOut).op({15}).run();
        EXPECT_EQ(s32(kOut + 1280 + 4), 2001);
    }
    {
        SCOPED_TRACE("7 and 17: one buffer to main");
        set();
        List().op({7}).addr(kBuf).op({15}).run();
        EXPECT_EQ(g_ax_mix[0][1], 8);
        EXPECT_EQ(g_ax_mix[1][1], 8);
        EXPECT_EQ(g_ax_mix[2][1], 0);
        List().op({17}).addr(kBuf).op({15}).run();
        // Command 17 gives the left bus the negated source and the right bus the source as it is;
        // both replace what command 7 left there.
        EXPECT_EQ(g_ax_mix[0][1], -8);
        EXPECT_EQ(g_ax_mix[1][1], 8);
    }
    {
        SCOPED_TRACE("9: add to main");
        set();
        List().op({9}).addr(kBuf).op({15}).run();
        EXPECT_EQ(g_ax_mix[2][1], 2001 + 328);
    }
    {
        SCOPED_TRACE("16: aux B send and replacing return");
        set();
        List().op({16}).addr(kOut).addr(kBuf).op({15}).run();
        EXPECT_EQ(s32(kOut + 640), 7000);
        // The return does two things: it replaces buses 6 and 7, and it is also added to main left
        // and right.
        EXPECT_EQ(g_ax_mix[6][0], 7);
        EXPECT_EQ(g_ax_mix[7][0], 167);
        EXPECT_EQ(g_ax_mix[0][0], 7);
        EXPECT_EQ(g_ax_mix[1][0], 1000 + 167);
    }
    {
        SCOPED_TRACE("19: six buffers");
        set();
        // The first address takes buses 3 to 5 and the second takes bus 8. The four sources are
        // then added to main left, main right, bus 6 and bus 7, in that order.
        List().op({19}).addr(kOut).addr(kOut + 0x1000).addr(kBuf).addr(kBuf + 640).addr(kBuf).addr(kBuf).op({15}).run();
        EXPECT_EQ(s32(kOut + 1280), 5000);
        EXPECT_EQ(s32(kOut + 0x1000 + 4), 8001);
        EXPECT_EQ(g_ax_mix[0][0], 7);
        EXPECT_EQ(g_ax_mix[1][0], 1000 + 167);
        EXPECT_EQ(g_ax_mix[6][0], 6007);
        EXPECT_EQ(g_ax_mix[7][0], 7007);
    }
    {
        SCOPED_TRACE("1: scaled sources");
        set();
        // Nine source buffers with one gain for each group of three buses: main at one half (9 *
        // 0x4000 >> 15 = 4), aux A at one, aux B at zero. Bus 3 reads the fourth buffer, which
        // begins at 3 * 160 + 7 = 487.
        List().op({1}).addr(kBuf).op({0x4000, 0x8000, 0}).op({15}).run();
        EXPECT_EQ(g_ax_mix[0][2], 2 + 4);
        EXPECT_EQ(g_ax_mix[3][0], 3000 + 487);
        EXPECT_EQ(g_ax_mix[6][0], 6000);
    }
}

// Sums on the buses wrap instead of saturating; clamping to 16 bits comes with the output command.
TEST_F(AxTest, MixBuffersWrapAt32Bits) {
    fill_s32(kBuf, 3 * AX_FRAME, [](int) { return 1; });
    g_ax_mix[0][0] = INT32_MAX;
    List().op({9}).addr(kBuf).op({15}).run();
    EXPECT_EQ(g_ax_mix[0][0], INT32_MIN);
}

TEST_F(AxTest, ListFlow) {
    uint64_t f = g_ax_frame;
    {
        SCOPED_TRACE("13 continues elsewhere; 8, 10-12 do nothing");
        mem_w16(kBuf, 15);
        // The zeros after 8 are its operands and must be skipped, not run as command 0. The 0xFFFF
        // behind the jump would end the list without counting a frame, so the count proves that 13
        // was followed to the end command at kBuf.
        List().op({10, 11, 12, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13}).addr(kBuf).op({0xFFFF}).run();
        EXPECT_EQ(g_ax_frame, f + 1);
    }
    {
        SCOPED_TRACE("unknown command ends the list");
        testing::internal::CaptureStderr();
        List().op({20, 15}).run();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_ax_frame, f + 1);
        EXPECT_NE(err.find("ax: unknown command 0014 in the GameCube's list at 80200000"), std::string::npos) << err;
    }
    {
        SCOPED_TRACE("more than 1024 commands");
        List l;
        for (int i = 0; i < 1024; ++i) l.op({10});
        l.op({15}).run();
        EXPECT_EQ(g_ax_frame, f + 1);
        List m;
        // The end command counts toward the limit as well: after 1023 others it is the 1024th and
        // still runs, while after 1024 it is never reached.
        for (int i = 0; i < 1023; ++i) m.op({10});
        m.op({15}).run();
        EXPECT_EQ(g_ax_frame, f + 2);
    }
}

TEST_F(AxTest, Compressor) {
    constexpr uint32_t table = kBuf;
    // Every gain in a row is the same, so the output tells which row was applied: row 0 turns 1000
    // into 125, and row 13 (gain 0xE000) turns it into 1750.
    for (int row = 0; row < 20; ++row)
        for (int i = 0; i < AX_FRAME; ++i) mem_w16(table + uint32_t(row * AX_FRAME + i) * 2, uint16_t(0x1000 * (row + 1)));
    // The buses are refilled before each run because the compressor scales them in place.
    auto loud = [] {
        for (int i = 0; i < AX_FRAME; ++i) g_ax_mix[0][i] = g_ax_mix[1][i] = g_ax_mix[2][i] = 1000;
    };
    // The operands are the threshold, the position to take when it is exceeded, and the table. The
    // level is 1000 throughout, so 5000 makes the frame quiet and 500 makes it loud. The order of
    // the runs matters, because the position carries over from list to list.
    List run18;
    run18.op({18, 5000, 3}).addr(table).op({15});
    loud();
    run18.run();
    EXPECT_EQ(g_ax_mix[0][0], 1000) << "quiet at position 0: unchanged";
    List loud18;
    loud18.op({18, 500, 3}).addr(table).op({15});
    loud();
    loud18.run();
    EXPECT_EQ(g_ax_mix[0][0], 125) << "row 0 (gain 0x1000), then position 3";
    EXPECT_EQ(g_ax_mix[2][0], 1000) << "surround untouched";
    EXPECT_EQ(g_ax_compressor_pos, 3);
    loud();
    run18.run();
    EXPECT_EQ(g_ax_mix[1][5], 1000 * 0xE000 >> 15) << "quiet: position 2, row 13";
    EXPECT_EQ(g_ax_compressor_pos, 2);
}

TEST_F(AxTest, WiiListWalksVoicesAndEndsOn14) {
    g_gamecube = false;
    uint64_t f = g_ax_frame;
    constexpr uint32_t pb = 0x80240000;
    for (uint32_t i = 0; i < 2 * AX_WII_PB_WORDS; i += 2) mem_w16(pb + i, 0);
    // The Wii's block has its running flag in word 8, one further on than in the GameCube's.
    mem_w16(pb + 8 * 2, 1);                       // running
    mem_w16(pb + PB_SRC_TYPE * 2, 2);             // no conversion
    mem_w16(pb + PB_FORMAT * 2, 0x0A);            // 16-bit PCM from main memory
    mem_w16(pb + PB_GAIN * 2, 0x0800);
    mem_w16(pb + (PB_END_HI + 1) * 2, 0x1000);
    List().op({0, 0, 0, 5, 0, 0, 0, 0, 0, 4}).addr(pb).op({10, 0, 0, 0, 0, 14}).run();
    EXPECT_EQ(g_ax_frame, f + 1);
    EXPECT_EQ(mem_r16(pb + (PB_CUR_HI + 1) * 2), AX_WII_FRAME);
    testing::internal::CaptureStderr();
    // 15 ends a GameCube list but is unknown here, and it stops the list before the 14, so no
    // frame is counted.
    List().op({15, 14}).run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_ax_frame, f + 1);
    EXPECT_NE(err.find("ax: unknown command 000F in the list at 80200000"), std::string::npos) << err;
}

// ---- The coefficient file ----

TEST_F(AxTest, CoefficientFile) {
    std::string dir = test_dir("ax_coefs");
    EXPECT_FALSE(ax_load_coefs(dir)) << "missing";
    // One byte short of 4 tables * 128 rows * 4 taps * 2 bytes = 4096. The file must be refused
    // and the flag stay off, which keeps the resampler on its linear fallback.
    write_file(dir + "/dsp_coef.bin", std::string(4095, '\x01'));
    EXPECT_FALSE(ax_load_coefs(dir)) << "short";
    EXPECT_FALSE(g_ax_have_coefs);
    std::string bytes(4096, '\0');
    // The file stores each word high byte first: a leading 0x80 makes the first coefficient
    // -32768, and the last byte is the low half of the final one.
    bytes[0] = '\x80';
    bytes[4095] = '\x05';
    write_file(dir + "/dsp_coef.bin", bytes);
    EXPECT_TRUE(ax_load_coefs(dir));
    EXPECT_TRUE(g_ax_have_coefs);
    EXPECT_EQ(g_ax_coefs[0], -32768);
    EXPECT_EQ(g_ax_coefs[2047], 5);
}

TEST_F(AxTest, ShippedTableInterpolates) {
    ASSERT_TRUE(ax_load_coefs(DSP_COEF_DIR));
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const int16_t* row0 = g_ax_coefs + t * 512;
        if (t != 2) {  // the B-spline smooths: it does not pass through the samples
            // At phase 0 the whole weight lies on the second-oldest sample of the ring; 32767 is
            // the nearest a 16-bit coefficient comes to one.
            EXPECT_EQ(std::vector<int16_t>(row0, row0 + 4), (std::vector<int16_t>{0, 32767, 0, 0}));
        }
        for (int p = 0; p < 128; ++p) {
            const int16_t* c = row0 + p * 4;
            // Summed as int, since the target of 32768 does not fit in 16 signed bits.
            int sum = c[0] + c[1] + c[2] + c[3];
            EXPECT_NEAR(sum, 32768, 3) << "phase " << p;  // DC passes at every phase
        }
    }
    // Halfway, the interpolating tables weigh the two middle samples alike.
    EXPECT_EQ(g_ax_coefs[64 * 4 + 1], g_ax_coefs[64 * 4 + 2]);
}

}  // namespace
