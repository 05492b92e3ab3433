// The Wii dialect of the AX command list against answers worked out from its
// layout: voices into the twelve buses with their enable and ramp bits, the
// Remote mixes, every command with its length, and the list's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "hw/hw_blocks.h"
#include "runtime/mem.h"
#include "tests/ax_support.h"
#include "tests/test_support.h"

namespace {

// The regions lie 0x10000 bytes apart, so a test can write one without reaching the next. Two of
// them serve double duty: kBuf holds the zero records of command 0 or the returned aux buffers,
// and kTable holds either bus records or compressor rows.
constexpr uint32_t kPb = 0x80240000, kSamples = 0x80250000, kBuf = 0x80260000, kOut = 0x80270000,
                   kTrailer = 0x80280000, kTable = 0x80290000;
constexpr uint32_t kBus = AX_WII_FRAME * 4;  // one bus of s32 in guest memory

// The Wii PB's words (the rest as the GameCube's).
constexpr int kMixer = 6, kRunning = 8, kStream = 9, kEnv = 53, kRemote = 108, kRemoteMixer = 109,
              kRemoteVol = 110, kRemoteLast = 118;

// A host-side copy of one voice's parameter block. Tests edit the words here, put() them into
// guest memory, run a list, then read a fresh copy back to see which words the mixer changed.
struct WiiPb {
    uint16_t w[AX_WII_PB_WORDS] = {};
    // The high half goes first, so 0x00040000 becomes the words 0x0004 and 0x0000. The
    // one-argument get() on a block joins them again.
    void pair(int hi, uint32_t v) {
        w[hi] = uint16_t(v >> 16);
        w[hi + 1] = uint16_t(v);
    }
    void put(uint32_t address) const {
        for (int i = 0; i < AX_WII_PB_WORDS; ++i) mem_w16(address + uint32_t(i) * 2, w[i]);
    }
    uint32_t get(int hi) const { return ax_pair(w, hi); }
    // The argument's type picks the overload: an int is a word index into this block, a uint32_t
    // is a guest address to read a whole block from.
    static WiiPb get(uint32_t address) {
        WiiPb pb;
        for (int i = 0; i < AX_WII_PB_WORDS; ++i) pb.w[i] = mem_r16(address + uint32_t(i) * 2);
        return pb;
    }
};

// 16-bit PCM samples in main memory at byte address `at`.
void pcm16(uint32_t at, const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i) mem_w16(at + uint32_t(i) * 2, uint16_t(s[i]));
}

// A voice of `count` 16-bit PCM samples at byte address `at`, through no rate
// converter, the envelope just under unity: a sample x plays as (x * 0x7FFF) >> 15.
WiiPb pcm_voice(uint32_t at, uint32_t count) {
    WiiPb pb;
    // Voice positions count 16-bit samples from physical address zero, so the top three address
    // bits are dropped and the rest halved: 0x80250000 becomes 0x128000.
    uint32_t first = (at & 0x1FFFFFFF) / 2;
    pb.w[PB_FORMAT] = 0x0A;
    pb.w[PB_GAIN] = 0x0800;
    pb.pair(PB_CUR_HI, first);
    pb.pair(PB_LOOP_HI, first);
    // The end position is the last sample played, not one past it: 400 samples from 0x128000 end
    // at 0x12818F.
    pb.pair(PB_END_HI, first + count - 1);
    pb.w[PB_SRC_TYPE] = 2;
    pb.w[kRunning] = 1;
    pb.w[kEnv] = 0x7FFF;
    // Words not set here stay zero, among them the link to a next voice in words 0 and 1, so a
    // block stands alone until a test links another.
    return pb;
}

// The shift drops the fraction of 999.97. A bus volume of 0x8000 then leaves the 999 as it is,
// which is why tests use that volume when they want the plain value.
constexpr int32_t kPlayed = (1000 * 0x7FFF) >> 15;  // a sample of 1000 through the envelope: 999

// Bus b holds b * 1000 + i.
void pattern() {
    // A value names its own bus and sample, as 3005 is bus 3, sample 5. The fill runs over
    // AX_FRAME rather than AX_WII_FRAME, so sample 96 still shows its pattern if a command stops
    // where it should.
    for (int b = 0; b < AX_BUSES; ++b)
        for (int i = 0; i < AX_FRAME; ++i) g_ax_mix[b][i] = b * 1000 + i;
}

int32_t s32(uint32_t a) { return int32_t(mem_r32(a)); }
// Guest reads come back unsigned; the cast lets a stored 0xFFF1 compare as -15.
int16_t s16(uint32_t a) { return int16_t(mem_r16(a)); }

// Resets the mixer's globals and guest memory before each test, since the state one list leaves
// behind would otherwise carry into the next test's answers.
class AxWiiTest : public testing::Test {
protected:
    void SetUp() override {
        // Guest memory has to be set up first, because the samples and bus records below are
        // written into it.
        test_guest_memory();
        was_gamecube_ = g_gamecube;
        g_gamecube = false;
        aram_init(0x1000000);
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        g_ax_have_coefs = false;
        g_ax_compressor_pos = 0;
        // At 96 samples a list, 400 are enough for four lists, so a voice that does not loop stays
        // clear of its end in these tests.
        pcm16(kSamples, std::vector<int16_t>(400, 1000));
        // Twelve zero records: command 0 at kBuf clears every bus.
        for (uint32_t i = 0; i < 12 * 6; i += 2) mem_w16(kBuf + i, 0);
    }
    // The console flag is global and outlives the test, so other tests in the same program get
    // back the value they had.
    void TearDown() override { g_gamecube = was_gamecube_; }

    // Buses cleared, the voices at kPb walked, the list ended.
    void play() { List().op({0}).addr(kBuf).op({4}).addr(kPb).op({14}).run(); }

    bool was_gamecube_ = false;
};

// ---- Voices into the buses ----

TEST_F(AxWiiTest, EachBusIsReachedByExactlyItsEnableBit) {
    // The volume and last fields are word indices into the block. Left and right volumes fill
    // words 10 to 24 and the four surrounds 26 to 32, each followed by its ramp step; the
    // last-sample words keep that order from 41, so volume word 26 pairs with 41 + (26 - 10) / 2 =
    // 49.
    struct Case {
        const char* what;
        int bus;
        uint32_t enable;
        int volume, last;
    } cases[] = {
        {"main L", AX_MAIN_L, 0x00000001, 10, 41},  {"main R", AX_MAIN_R, 0x00000002, 12, 42},
        {"main S", AX_MAIN_S, 0x00000004, 26, 49},  {"aux A L", AX_AUXA_L, 0x00010000, 14, 43},
        {"aux A R", AX_AUXA_R, 0x00020000, 16, 44}, {"aux A S", AX_AUXA_S, 0x00040000, 28, 50},
        {"aux B L", AX_AUXB_L, 0x00200000, 18, 45}, {"aux B R", AX_AUXB_R, 0x00400000, 20, 46},
        {"aux B S", AX_AUXB_S, 0x00800000, 30, 51}, {"aux C L", AX_AUXC_L, 0x04000000, 22, 47},
        {"aux C R", AX_AUXC_R, 0x08000000, 24, 48}, {"aux C S", AX_AUXC_S, 0x10000000, 32, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Command 0 clears just the 96 samples of a Wii frame, so this wider clear is what makes
        // sample 96 a fair check below.
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        WiiPb pb = pcm_voice(kSamples, 400);
        pb.pair(kMixer, c.enable);
        // Every bus its own volume, so that a wrong word gives a wrong answer; ramps not enabled.
        for (int j = 0; j < 12; ++j) {
            pb.w[10 + 2 * j] = uint16_t(0x1000 * (j + 1));
            // The step is not zero, so a ramp applied without its bit would change both the
            // samples and the volume word.
            pb.w[11 + 2 * j] = 0x0100;
        }
        pb.put(kPb);
        play();
        // Main L has volume 0x1000 and gives 124; aux C S has 0xC000 and gives 1498, since a
        // volume above 0x8000 amplifies.
        const int32_t want = (kPlayed * pb.w[c.volume]) >> 15;
        for (int b = 0; b < AX_BUSES; ++b)
            for (int i = 0; i < AX_WII_FRAME; ++i)
                ASSERT_EQ(g_ax_mix[b][i], b == c.bus ? want : 0) << "bus " << b << " sample " << i;
        EXPECT_EQ(g_ax_mix[c.bus][AX_WII_FRAME], 0) << "96 samples in one pass";
        WiiPb after = WiiPb::get(kPb);
        EXPECT_EQ(after.w[c.volume], pb.w[c.volume]) << "no ramp";
        // The block started with zeros in these words, so a nonzero value shows which bus the
        // mixer recorded.
        for (int w = 41; w <= 52; ++w) EXPECT_EQ(after.w[w], w == c.last ? want : 0) << "last-sample word " << w;
        EXPECT_EQ(after.get(PB_CUR_HI) - pb.get(PB_CUR_HI), uint32_t(AX_WII_FRAME));
    }
}

TEST_F(AxWiiTest, RampsFollowTheirOwnGroupsBit) {
    // The control value joins a bus's enable bit with a ramp bit. The last case pairs main L with
    // another group's ramp bit, and its volume must hold still.
    struct Case {
        const char* what;
        uint32_t control;
        int bus, volume, last;
        bool ramps;
    } cases[] = {
        {"main L with the main ramp", 0x00000001 | 0x00000008, AX_MAIN_L, 10, 41, true},
        {"aux A S with aux A's ramp", 0x00040000 | 0x00080000, AX_AUXA_S, 28, 50, true},
        {"aux B R with aux B's ramp", 0x00400000 | 0x01000000, AX_AUXB_R, 20, 46, true},
        {"aux C L with aux C's ramp", 0x04000000 | 0x20000000, AX_AUXC_L, 22, 47, true},
        {"main L with aux A's ramp", 0x00000001 | 0x00080000, AX_MAIN_L, 10, 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        WiiPb pb = pcm_voice(kSamples, 400);
        pb.pair(kMixer, c.control);
        pb.w[c.volume] = 0x2000;
        pb.w[c.volume + 1] = 0x0080;
        pb.put(kPb);
        play();
        // The step is added after a sample is mixed, so sample 0 uses the starting volume and
        // gives 249, while sample 95 uses 0x4F80 and gives 620.
        for (int i = 0; i < AX_WII_FRAME; ++i)
            ASSERT_EQ(g_ax_mix[c.bus][i], (kPlayed * (0x2000 + (c.ramps ? i : 0) * 0x80)) >> 15) << i;
        WiiPb after = WiiPb::get(kPb);
        // After 96 steps of 0x80 the volume is 0x5000, written back so that the next list goes on
        // from there.
        EXPECT_EQ(after.w[c.volume], c.ramps ? 0x2000 + 96 * 0x80 : 0x2000);
        EXPECT_EQ(int16_t(after.w[c.last]), g_ax_mix[c.bus][95]);
    }
    {
        SCOPED_TRACE("ramp bits alone enable nothing");
        std::memset(g_ax_mix, 0, sizeof g_ax_mix);
        WiiPb pb = pcm_voice(kSamples, 400);
        pb.pair(kMixer, 0x00000008 | 0x00080000 | 0x01000000 | 0x20000000);
        // With unity volumes in place, a bus opened by a ramp bit would carry 999 instead of 0.
        for (int j = 0; j < 12; ++j) pb.w[10 + 2 * j] = 0x8000;
        pb.put(kPb);
        play();
        for (int b = 0; b < AX_BUSES; ++b) EXPECT_EQ(g_ax_mix[b][0], 0) << b;
    }
}

TEST_F(AxWiiTest, EnvelopeAndLowPassAtTheirWords) {
    WiiPb pb = pcm_voice(kSamples, 400);
    pb.pair(kMixer, 0x1);
    pb.w[10] = 0x8000;
    pb.w[kEnv] = 0x4000;
    pb.w[kEnv + 1] = 0x0040;
    pb.w[PB_ENV_VOL] = 0x1234;  // the GameCube's envelope word is aux A S's last sample here
    pb.w[PB_LPF_ON] = 1;
    // Each output is (input * A + previous output * B) >> 15. The previous output starts at zero
    // in the block, so the first sample is simply halved.
    pb.w[PB_LPF_A] = 0x4000;
    pb.w[PB_LPF_B] = 0x4000;
    pb.put(kPb);
    play();
    // 1000 at 0x4000 is 500, filtered to 250; 1000 at 0x4040 is 501, with 250 fed back 375.
    EXPECT_EQ(g_ax_mix[AX_MAIN_L][0], 250);
    EXPECT_EQ(g_ax_mix[AX_MAIN_L][1], 375);
    WiiPb after = WiiPb::get(kPb);
    EXPECT_EQ(after.w[kEnv], 0x4000 + 96 * 0x40);
    // Aux A S is not enabled, so its last-sample word must keep the planted value; an envelope
    // written back to the GameCube's place would overwrite it.
    EXPECT_EQ(after.w[PB_ENV_VOL], 0x1234);
    // The filter's last output is kept as its history for the next list. At unity volume on a
    // cleared bus it equals the last mixed sample.
    EXPECT_EQ(int16_t(after.w[PB_LPF_Y]), g_ax_mix[AX_MAIN_L][95]);
}

// A streamed voice that loops goes on reading main memory (a Wii has no
// ARAM); what ARAM holds at the same addresses must not be heard.
TEST_F(AxWiiTest, LoopingStreamKeepsReadingMainMemory) {
    std::vector<int16_t> in(40);
    // The samples run from 100 to 4000 with no repeats, so a wrap at the wrong place gives a wrong
    // value.
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(100 * (i + 1));
    pcm16(kSamples, in);
    // This covers the 80 bytes of the voice, so a read from ARAM would yield 0x5555 in place of
    // the samples.
    std::memset(g_aram + (kSamples & 0xFFFFFF), 0x55, 0x100);
    WiiPb pb = pcm_voice(kSamples, 40);
    pb.w[PB_LOOP_FLAG] = 1;
    pb.w[kStream] = 1;
    pb.pair(kMixer, 0x1);
    pb.w[10] = 0x8000;
    pb.put(kPb);
    play();
    // A frame of 96 over 40 samples is two full turns and 16 more, hence the two counted loops and
    // the position 16 past the start.
    for (int i = 0; i < AX_WII_FRAME; ++i) ASSERT_EQ(g_ax_mix[AX_MAIN_L][i], (in[size_t(i % 40)] * 0x7FFF) >> 15) << i;
    WiiPb after = WiiPb::get(kPb);
    EXPECT_EQ(after.w[PB_STREAM_LOOPS], 2) << "two loops counted";
    EXPECT_EQ(after.w[kRunning], 1);
    EXPECT_EQ(after.get(PB_CUR_HI), pb.get(PB_CUR_HI) + 16);
}

// ---- The Remote mixes ----

TEST_F(AxWiiTest, RemoteVoicesMixIntoTheRemoteMixes) {
    constexpr uint32_t kSecond = kPb + 0x200;
    // Two voices on Remote 0: their sum is clamped on the way out.
    std::vector<int16_t> loud(400, 32000);
    pcm16(kSamples + 0x1000, loud);
    WiiPb first = pcm_voice(kSamples, 400);
    // The link holds a physical address, and a single command 4 walks both voices through it.
    first.pair(0, kSecond & 0x1FFFFFFF);
    first.pair(kMixer, 0x1);
    first.w[10] = 0x8000;
    first.w[kRemote] = 1;
    // Each Remote takes two bits, enable then ramp: Remote 0 has 0x01, Remote 1 has 0x04, and
    // Remote 2 has 0x10 with ramp 0x20. Its volume and step take two words from kRemoteVol, its
    // last sample one word from kRemoteLast.
    first.w[kRemoteMixer] = 0x01 | 0x10 | 0x20;  // Remote 0; Remote 2 with its ramp
    first.w[kRemoteVol + 0] = 0x8000;
    first.w[kRemoteVol + 1] = 0x0100;  // no ramp bit for Remote 0
    first.w[kRemoteVol + 4] = 0x2000;
    first.w[kRemoteVol + 5] = 0x0080;
    first.put(kPb);
    WiiPb second = pcm_voice(kSamples + 0x1000, 400);
    second.w[kRemote] = 1;
    second.w[kRemoteMixer] = 0x01;
    second.w[kRemoteVol] = 0x8000;
    second.put(kSecond);
    // A voice that is not on a Remote mixes nothing there.
    WiiPb plain = pcm_voice(kSamples + 0x1000, 400);
    // Remote 1 is enabled here with a volume, but the kRemote word stays zero, and that alone must
    // keep the voice out.
    plain.w[kRemoteMixer] = 0x04;
    plain.w[kRemoteVol + 2] = 0x8000;
    plain.put(kPb + 0x400);
    // Each Remote's output is 192 bytes in a 0x200 slot, so the filler left at sample 96 shows
    // where the writing stopped.
    for (uint32_t i = 0; i < 4 * 0x200; i += 2) mem_w16(kOut + i, 0xAAAA);
    testing::internal::CaptureStderr();
    // Two lists run on the same blocks: the mixes must start afresh while positions and volumes
    // carry on through guest memory.
    for (int run = 0; run < 2; ++run) {
        List l;
        l.op({0}).addr(kBuf).op({4}).addr(kPb).op({4}).addr(kPb + 0x400).op({13});
        for (int k = 0; k < 4; ++k) l.addr(kOut + uint32_t(k) * 0x200);
        l.op({14}).run();
    }
    std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "ax: a voice plays on a Remote's speaker";
    size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "logged once: " << err;

    // The second list: the Remote mixes start from zero again; Remote 2's ramp goes on from 0x5000.
    const int32_t loud_played = (32000 * 0x7FFF) >> 15;
    EXPECT_EQ(s16(kOut + 0), 32767) << "Remote 0: 999 + 31999, clamped";
    EXPECT_EQ(s16(kOut + 0x200 + 2 * 50), 0) << "Remote 1: nothing, written as zeros";
    for (int i = 0; i < AX_WII_FRAME; ++i) {
        ASSERT_EQ(s16(kOut + 0x400 + uint32_t(i) * 2), (kPlayed * (0x5000 + i * 0x80)) >> 15) << "Remote 2 " << i;
        ASSERT_EQ(s16(kOut + 0x600 + uint32_t(i) * 2), 0) << "Remote 3 " << i;
    }
    EXPECT_EQ(mem_r16(kOut + 2 * AX_WII_FRAME), 0xAAAA) << "96 samples";
    EXPECT_EQ(g_ax_mix[AX_MAIN_L][0], kPlayed) << "the Remote voice also plays on the main bus";
    WiiPb a = WiiPb::get(kPb), b = WiiPb::get(kSecond);
    EXPECT_EQ(a.w[kRemoteVol + 4], 0x2000 + 2 * 96 * 0x80) << "Remote 2 ramped";
    EXPECT_EQ(a.w[kRemoteVol + 0], 0x8000) << "Remote 0 did not";
    // Last-sample words hold each voice's own share, 999 here and 31999 for the second voice, not
    // the clamped sum of 32767.
    EXPECT_EQ(a.w[kRemoteLast + 0], kPlayed);
    EXPECT_EQ(int16_t(a.w[kRemoteLast + 2]), s16(kOut + 0x400 + 2 * 95));
    EXPECT_EQ(a.w[kRemoteLast + 1], 0);
    EXPECT_EQ(b.w[kRemoteLast], loud_played);
    EXPECT_EQ(WiiPb::get(kPb + 0x400).w[kRemoteLast + 1], 0);
}

// ---- Every command, its length proven by the one after it ----

// After the command under test: Remote mixes (zero, no voice is on a Remote)
// written at kTrailer only when the reader landed exactly on this command.
List& trailer(List& l) { return l.op({13}).addr(kTrailer).op({0, 0, 0, 0, 0, 0, 14}); }

TEST_F(AxWiiTest, EveryCommandWithItsLength) {
    // Build appends the command under test, check reads the results, and setup prepares what that
    // case needs beyond the shared pattern.
    struct Case {
        const char* what;
        std::function<void(List&)> build;
        std::function<void()> check;
        // Cases that leave setup out get this empty function, so the loop can call it without a
        // test; calling an empty std::function would throw.
        std::function<void()> setup = [] {};
    };
    // The count n is in bytes, stepped four at a time. The marker shows which output a command
    // left alone.
    auto out_words = [](uint32_t n) {
        for (uint32_t i = 0; i < n; i += 4) mem_w32(kOut + i, 0xDEADBEEF);
    };
    const Case cases[] = {
        {"0: twelve buffer records",
         [](List& l) { l.op({0}).addr(kTable); },
         [] {
             EXPECT_EQ(g_ax_mix[0][3], 0);
             // A record is six bytes, a 32-bit start and a signed 16-bit step. Bus 1 starts at 100
             // with step 0xFFFF, which is -1, and so ends at 5.
             EXPECT_EQ(g_ax_mix[1][95], 100 - 95);
             EXPECT_EQ(g_ax_mix[11][95], 7 + 2 * 95);
             EXPECT_EQ(g_ax_mix[11][96], 11096) << "96 samples";
         },
         [] {
             for (uint32_t i = 0; i < 12 * 6; i += 2) mem_w16(kTable + i, 0);
             mem_w32(kTable + 6, 100);
             mem_w16(kTable + 10, 0xFFFF);
             mem_w32(kTable + 66, 7);
             mem_w16(kTable + 70, 2);
         }},
        {"1: three buffers added into main",
         [](List& l) { l.op({1}).addr(kBuf); },
         [] {
             // The three source buffers follow one another, so sample 5 is 12 in the first and 96
             // + 5 + 7 = 108 in the second.
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][5], 5 + 12);
             EXPECT_EQ(g_ax_mix[AX_MAIN_R][5], 1005 + 108);
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][95], 2095 + 294);
             EXPECT_EQ(g_ax_mix[AX_AUXA_L][5], 3005);
         }},
        {"2: three buffers subtracted from main",
         [](List& l) { l.op({2}).addr(kBuf); },
         [] {
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][5], 5 - 12);
             EXPECT_EQ(g_ax_mix[AX_MAIN_R][5], 1005 - 108);
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][95], 2095 - 294);
         }},
        {"3: one buffer into left, out of right",
         [](List& l) { l.op({3}).addr(kBuf); },
         [] {
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][5], 5 + 12);
             EXPECT_EQ(g_ax_mix[AX_MAIN_R][5], 1005 - 12);
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][5], 2005);
         }},
        {"4: the voice walk",
         [](List& l) { l.op({4}).addr(kPb); },
         [] {
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][0], kPlayed);
             // This list does not clear the buses, so the voice is added to the pattern already
             // there.
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][95], 95 + kPlayed);
         },
         [] {
             WiiPb pb = pcm_voice(kSamples, 400);
             pb.pair(kMixer, 0x1);
             pb.w[10] = 0x8000;
             pb.put(kPb);
         }},
        {"5: aux A out, its return into main at a volume",
         [](List& l) { l.op({5}).addr(kOut).addr(kBuf).op({0x4000}); },
         [] {
             EXPECT_EQ(s32(kOut + 4 * 2), 3002);
             EXPECT_EQ(s32(kOut + kBus + 4 * 2), 4002);
             EXPECT_EQ(s32(kOut + 2 * kBus + 4 * 95), 5095);
             // The returned sample is 9, and at volume 0x4000 it is halved to 4 before it is added
             // to 2.
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][2], 2 + (9 >> 1));
             EXPECT_EQ(g_ax_mix[AX_MAIN_R][0], 1000 + (103 >> 1));
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][0], 2000 + (199 >> 1));
         }},
        {"6: aux B with no send, its return at unity",
         [](List& l) { l.op({6, 0, 0}).addr(kBuf).op({0x8000}); },
         [] {
             // A send address of zero skips the upload, yet its two words still count towards the
             // command's length.
             EXPECT_EQ(mem_r32(kOut), 0xDEADBEEFu);
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][0], 7);
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][1], 2001 + 200);
             EXPECT_EQ(g_ax_mix[AX_AUXB_L][0], 6000);
         },
         [&] { out_words(4); }},
        {"7: aux C out, no return",
         [](List& l) { l.op({7}).addr(kOut).op({0, 0, 0x8000}); },
         [] {
             EXPECT_EQ(s32(kOut), 9000);
             EXPECT_EQ(s32(kOut + kBus + 4), 10001);
             EXPECT_EQ(s32(kOut + 2 * kBus + 4 * 95), 11095);
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][0], 0);
         }},
        {"8: two of aux A's buffers uploaded",
         [](List& l) { l.op({8, 2}).addr(kOut).addr(kOut + 0x1000); },
         [] {
             EXPECT_EQ(s32(kOut + 4), 3001);
             EXPECT_EQ(s32(kOut + 0x1000 + 4 * 95), 4095);
             EXPECT_EQ(mem_r32(kOut + kBus), 0xDEADBEEFu) << "96 samples, the second buffer at its own address";
         },
         [&] { out_words(0x2000); }},
        {"9: aux B's three buffers uploaded",
         [](List& l) { l.op({9, 3}).addr(kOut).addr(kOut + 0x1000).addr(kOut + 0x2000); },
         [] {
             EXPECT_EQ(s32(kOut), 6000);
             EXPECT_EQ(s32(kOut + 0x1000 + 4), 7001);
             EXPECT_EQ(s32(kOut + 0x2000 + 4 * 95), 8095);
         }},
        {"9 with none",
         [](List& l) { l.op({9, 0}); },
         [] { EXPECT_EQ(mem_r32(kOut), 0xDEADBEEFu); },
         [&] { out_words(4); }},
        {"10: the compressor over rows of 96",
         [](List& l) { l.op({10, 500, 3}).addr(kTable); },
         [] {
             // The position starts at 2, so row 2 with gain 0x3000 applies: 95 becomes 35. The
             // surround is left alone and the position moves on to 3.
             EXPECT_EQ(g_ax_mix[AX_MAIN_L][95], (95 * 0x3000) >> 15) << "row 2";
             EXPECT_EQ(g_ax_mix[AX_MAIN_R][95], (1095 * 0x3000) >> 15);
             EXPECT_EQ(g_ax_mix[AX_MAIN_S][95], 2095);
             EXPECT_EQ(g_ax_compressor_pos, 3);
         },
         [] {
             for (uint32_t row = 0; row < 8; ++row)
                 for (uint32_t i = 0; i < AX_WII_FRAME; ++i)
                     mem_w16(kTable + (row * AX_WII_FRAME + i) * 2, uint16_t(0x1000 * (row + 1)));
             g_ax_compressor_pos = 2;
         }},
        {"11 with the surround: right then left at a volume, clamped",
         [](List& l) { l.op({11, 0x4000, 1}).addr(kOut + 0x1000).addr(kOut); },
         [] {
             // Each output frame is four bytes, right first and left at offset 2; at half volume
             // 1003 becomes 501.
             EXPECT_EQ(s16(kOut + 4 * 3), (1003 * 0x4000) >> 15);
             EXPECT_EQ(s16(kOut + 4 * 3 + 2), (3 * 0x4000) >> 15);
             EXPECT_EQ(s16(kOut + 4 * 7), -15);
             EXPECT_EQ(s16(kOut + 4 * 7 + 2), 32767);
             EXPECT_EQ(mem_r32(kOut + 4 * AX_WII_FRAME), 0xDEADBEEFu) << "96 frames";
             // The surround goes out as 32-bit samples without the volume: 2005 stays 2005
             // although the front is halved.
             EXPECT_EQ(s32(kOut + 0x1000 + 4 * 5), 2005) << "the surround";
         },
         [&] {
             // The loop calls setup after pattern(), so these two samples override it. At half
             // volume 100000 is still 50000 and must clamp to 32767, while -30 gives -15.
             out_words(0x2000);
             g_ax_mix[AX_MAIN_L][7] = 100000;
             g_ax_mix[AX_MAIN_R][7] = -30;
         }},
        {"11 without the surround, a reserved flag set",
         [](List& l) { l.op({11, 0x8000, 2}).addr(kOut); },
         [] {
             EXPECT_EQ(s16(kOut + 4 * 3), 1003);
             EXPECT_EQ(s16(kOut + 4 * 3 + 2), 3);
             EXPECT_EQ(mem_r32(kOut + 0x1000), 0xDEADBEEFu);
         },
         [&] { out_words(0x2000); }},
        {"12: the surround folded into the front",
         [](List& l) { l.op({12, 0x8000, 0}).addr(kOut); },
         [] {
             // Half the surround, 2003 >> 1 = 1001, is taken from the right and added to the left.
             EXPECT_EQ(s16(kOut + 4 * 3), 1003 - 1001);
             EXPECT_EQ(s16(kOut + 4 * 3 + 2), 3 + 1001);
             EXPECT_EQ(s16(kOut + 4 * 4), 1004 + 151) << "-301 halves to -151";
             EXPECT_EQ(s16(kOut + 4 * 4 + 2), 4 - 151);
         },
         [] { g_ax_mix[AX_MAIN_S][4] = -301; }},
        {"12 with the surround",
         [](List& l) { l.op({12, 0x4000, 1}).addr(kOut + 0x1000).addr(kOut); },
         [] {
             // The fold comes before the volume: 3 + 1001 = 1004, halved to 502. The surround's
             // own copy stays as it was, at 2003.
             EXPECT_EQ(s16(kOut + 4 * 3 + 2), ((3 + 1001) * 0x4000) >> 15);
             EXPECT_EQ(s32(kOut + 0x1000 + 4 * 3), 2003);
         }},
        {"13: Remote mixes where the address is not 0",
         [](List& l) { l.op({13}).addr(kOut).op({0, 0}).addr(kOut + 0x1000).op({0, 0}); },
         [] {
             EXPECT_EQ(mem_r16(kOut + 2 * 95), 0);
             EXPECT_EQ(mem_r16(kOut + 2 * 96), 0xDEAD);
             EXPECT_EQ(mem_r16(kOut + 0x1000), 0);
             EXPECT_EQ(mem_r32(0x80000000), 0xDEADBEEFu) << "address 0 is not written";
         },
         [&] {
             out_words(0x2000);
             mem_w32(0x80000000, 0xDEADBEEF);
         }},
    };
    // This overwrites the zero records that SetUp placed at kBuf, so play() would no longer clear
    // the buses in this test.
    fill_s32(kBuf, 3 * AX_WII_FRAME, [](int i) { return i + 7; });  // buffer k holds k * 96 + i + 7
    // The case for command 13 plants a marker at this guest address, so the word is kept and put
    // back after the loop.
    const uint32_t low = mem_r32(0x80000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pattern();
        c.setup();
        // A mix of zeros replaces this filler when the trailing command runs. A length read
        // wrongly would start the next command at the wrong word and leave the filler or miss the
        // frame count.
        for (uint32_t i = 0; i < 0x200; i += 2) mem_w16(kTrailer + i, 0xAAAA);
        uint64_t f = g_ax_frame;
        List l;
        c.build(l);
        trailer(l).run();
        c.check();
        EXPECT_EQ(mem_r16(kTrailer), 0) << "the next command was read where it starts";
        EXPECT_EQ(mem_r16(kTrailer + 2 * 95), 0);
        EXPECT_EQ(g_ax_frame, f + 1);
    }
    mem_w32(0x80000000, low);
    {
        SCOPED_TRACE("14: the end");
        for (uint32_t i = 0; i < 0x200; i += 2) mem_w16(kTrailer + i, 0xAAAA);
        uint64_t f = g_ax_frame;
        List l;
        // Here the end comes before the trailer, so the frame is counted but the Remote command
        // behind it must not run.
        trailer(l.op({14})).run();
        EXPECT_EQ(g_ax_frame, f + 1);
        EXPECT_EQ(mem_r16(kTrailer), 0xAAAA) << "nothing after it";
    }
}

TEST_F(AxWiiTest, ListLimits) {
    uint64_t f = g_ax_frame;
    {
        SCOPED_TRACE("256 commands at most");
        List l;
        // With no send, no return and zero volume this command changes nothing and just uses up
        // the count. After 256 of them the end would be the 257th command, so the frame is not
        // counted; after 255 it is the 256th and counts.
        for (int i = 0; i < 256; ++i) l.op({5, 0, 0, 0, 0, 0});
        l.op({14}).run();
        EXPECT_EQ(g_ax_frame, f);
        List m;
        for (int i = 0; i < 255; ++i) m.op({5, 0, 0, 0, 0, 0});
        m.op({14}).run();
        EXPECT_EQ(g_ax_frame, f + 1);
    }
    testing::internal::CaptureStderr();
    // Uploads take at most three buffers, so counts of 4 and 9 end the list before its command 14
    // is reached.
    List().op({8, 4}).addr(kOut).op({14}).run();
    List().op({9, 9, 14}).run();
    List().op({15, 14}).run();
    List().op({0xFFFF, 14}).run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_ax_frame, f + 1) << "none of them reached its end";
    const std::string bad = "ax: the Wii's command 08 has a bad operand 4; the list ends there";
    size_t at = err.find(bad);
    EXPECT_NE(at, std::string::npos) << err;
    // The second bad operand, from command 9, stays silent because this message is logged a single
    // time. The two unknown commands below are each reported.
    EXPECT_EQ(err.find("has a bad operand", at + bad.size()), std::string::npos) << "logged once: " << err;
    EXPECT_NE(err.find("ax: unknown command 000F in the list at 80200000"), std::string::npos) << err;
    EXPECT_NE(err.find("ax: unknown command FFFF in the list at 80200000"), std::string::npos) << err;
}

}  // namespace
