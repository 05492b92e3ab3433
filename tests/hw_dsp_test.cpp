// The DSP block: the mailbox handshake and AX frames, the control word, the
// ARAM DMA with its timing, and the audio DMA's blocks and pacing.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/audio.h"
#include "audio/ax_internal.h"
#include "disc/disc.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t MBOX_CPU_HI = 0x00, MBOX_CPU_LO = 0x02, MBOX_DSP_HI = 0x04, MBOX_DSP_LO = 0x06, DSP_CR = 0x0A;
constexpr uint16_t CR_RESET = 0x0001, CR_HALT = 0x0004, CR_INIT = 0x0800;
constexpr uint32_t kList = 0x80200000;

void mail(uint32_t m) {
    dsp_write(MBOX_CPU_HI, uint16_t(m >> 16));
    dsp_write(MBOX_CPU_LO, uint16_t(m));
}

// The next DSP-to-CPU mail, or 0 when none is queued.
uint32_t take_mail() {
    uint16_t hi = dsp_read(MBOX_DSP_HI);
    if (!(hi & 0x8000)) return 0;
    return uint32_t(hi) << 16 | dsp_read(MBOX_DSP_LO);
}

// Reset, halt, release: the boot ROM greets.
void boot_rom() {
    dsp_write(DSP_CR, CR_INIT | CR_RESET | CR_HALT);
    dsp_write(DSP_CR, CR_INIT);
}

// The boot ROM, its ten upload mails, and the AX micro-code's greeting.
void boot_ax() {
    boot_rom();
    ASSERT_EQ(take_mail(), 0x8071FEEDu);
    for (int i = 0; i < 10; ++i) mail(0x80F3A001 + uint32_t(i));
    ASSERT_EQ(take_mail(), 0xDCD10000u);
    dsp_write(DSP_CR, CR_INIT | DSP_CR_DSPINT);  // acknowledge
}

class DspTest : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        g_gamecube = true;
        aram_init(0x1000000);
        mem_w16(kList, 15);  // a list that only ends
    }
};

TEST_F(DspTest, BootHandshakeGreetsAndEmptiesTheQueue) {
    boot_rom();
    EXPECT_EQ(dsp_read(MBOX_DSP_HI), 0x8071);
    EXPECT_EQ(dsp_read(MBOX_DSP_LO), 0xFEED);
    EXPECT_EQ(dsp_read(MBOX_DSP_HI), 0);
    EXPECT_EQ(dsp_read(MBOX_DSP_LO), 0);
    EXPECT_FALSE(g_dsp_cr & DSP_CR_DSPINT) << "the greeting raises no interrupt";
}

TEST_F(DspTest, TenthBootMailStartsTheMicroCode) {
    boot_rom();
    take_mail();
    for (int i = 0; i < 9; ++i) mail(0x80F3A001);
    EXPECT_EQ(take_mail(), 0u);
    EXPECT_FALSE(g_dsp_cr & DSP_CR_DSPINT);
    mail(0x80F3A001);
    EXPECT_EQ(take_mail(), 0xDCD10000u);
    EXPECT_TRUE(g_dsp_cr & DSP_CR_DSPINT);
    EXPECT_EQ(g_dsp_ucode, 2);
}

TEST_F(DspTest, EachFrameRunsOneListAndAnswersOnce) {
    boot_ax();
    uint64_t frames = g_ax_frame, lists = g_dsp_frames;
    mail(0xBABE0040);
    EXPECT_EQ(g_ax_frame, frames) << "the frame mail alone runs nothing";
    mail(kList & 0x1FFFFFFF);
    EXPECT_EQ(g_ax_frame, frames + 1);
    EXPECT_EQ(g_dsp_frames, lists + 1);
    EXPECT_EQ(take_mail(), 0xDCD10002u);
    EXPECT_EQ(take_mail(), 0u);
    EXPECT_TRUE(g_dsp_cr & DSP_CR_DSPINT);
    EXPECT_TRUE(dsp_interrupt_pending() == false) << "masked";
    dsp_write(DSP_CR, CR_INIT | 0x0100);
    EXPECT_TRUE(dsp_interrupt_pending());

    testing::internal::CaptureStderr();
    mail(0xCDD10003);
    mail(0x12345678);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("CDD10003"), std::string::npos);
    EXPECT_NE(err.find("dsp: AX mail 92345678"), std::string::npos) << err;
    EXPECT_EQ(g_ax_frame, frames + 1);
    EXPECT_EQ(dsp_read(MBOX_CPU_HI) & 0x8000, 0) << "the CPU sees its mail taken";
}

TEST_F(DspTest, ControlWordRules) {
    boot_ax();
    mail(0xBABE0040);
    mail(kList & 0x1FFFFFFF);
    ASSERT_TRUE(g_dsp_cr & DSP_CR_DSPINT);
    dsp_write(DSP_CR, CR_INIT);
    EXPECT_TRUE(g_dsp_cr & DSP_CR_DSPINT) << "writing 0 leaves a raised interrupt";
    dsp_write(DSP_CR, CR_INIT | DSP_CR_DSPINT);
    EXPECT_FALSE(g_dsp_cr & DSP_CR_DSPINT) << "writing 1 clears it";
    dsp_write(DSP_CR, 0xF003 | CR_INIT);
    EXPECT_EQ(g_dsp_cr & 0x0003, 0) << "reset and PI interrupt are never stored";
    EXPECT_EQ(g_dsp_cr & 0xF000, 0xF000) << "the high bits are stored as written";
    EXPECT_EQ(g_dsp_ucode, 0) << "reset returns to the boot ROM";
    dsp_write(DSP_CR, 0x0400);
    EXPECT_EQ(g_dsp_ucode, 1);
    EXPECT_FALSE(g_dsp_cr & 0x0400);
    dsp_write(DSP_CR, CR_HALT);
    dsp_write(DSP_CR, 0);
    EXPECT_EQ(take_mail(), 0x80544348u) << "the init code greets on release";
}

// Writes the ARAM DMA registers; the count write starts it.
void aram_dma(uint32_t main, uint32_t aram, uint32_t count) {
    dsp_write(0x20, uint16_t(main >> 16));
    dsp_write(0x22, uint16_t(main));
    dsp_write(0x24, uint16_t(aram >> 16));
    dsp_write(0x26, uint16_t(aram));
    dsp_write(0x28, uint16_t(count >> 16));
    dsp_write(0x2A, uint16_t(count));
}

// Serves the DMA until it completes; returns the due time first reported.
int64_t aram_finish() {
    int64_t due = 0;
    for (;;) {
        int64_t next = aram_tick(pf_now_ns(), 0);
        if (next == 0) return due;
        if (!due) due = next;
        pf_sleep_until_ns(next);
    }
}

TEST_F(DspTest, AramDmaCopiesBothWaysAndCompletesLater) {
    for (int i = 0; i < 64; ++i) mem_w8(0x80300000 + uint32_t(i), uint8_t(i + 1));
    int64_t before = pf_now_ns();
    aram_dma(0x00300000, 0x1000, 0x20);
    int64_t after = pf_now_ns();
    EXPECT_TRUE(g_dsp_cr & DSP_CR_ARBUSY);
    EXPECT_EQ(dsp_read(0x2A), 0);
    int64_t due = aram_finish();
    if (due) {  // a thread held up past the completion learns nothing about the delay
        EXPECT_GE(due - before, 1012);
        EXPECT_LE(due - after, 1012);
    }
    EXPECT_EQ(g_dsp_cr & (DSP_CR_ARBUSY | DSP_CR_ARINT), DSP_CR_ARINT);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(aram_read(0x1000 + uint32_t(i)), i + 1);
    EXPECT_EQ(aram_read(0x1020), 0) << "only the count moves";

    dsp_write(DSP_CR, CR_INIT | DSP_CR_ARINT);
    aram_dma(0x00300100, 0x1000, 0x80000020);  // back to main memory
    EXPECT_EQ(dsp_read(0x28), 0x8000);
    aram_finish();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(mem_r8(0x80300100 + uint32_t(i)), i + 1);

    // Past ARAM's end its addresses wrap to its start.
    dsp_write(DSP_CR, CR_INIT | DSP_CR_ARINT);
    aram_dma(0x00300000, 0xFFFFF0, 0x20);
    aram_finish();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(aram_read(0xFFFFF0 + uint32_t(i)), i + 1);
        EXPECT_EQ(aram_read(uint32_t(i)), i + 17);
    }
}

TEST_F(DspTest, AramDmaStopsAtTheEndOfMainMemory) {
    aram_dma(0x017FFFE0, 0, 0x80000040);  // ARAM to main: only 0x20 bytes fit
    aram_finish();
    EXPECT_TRUE(g_dsp_cr & DSP_CR_ARINT);
    aram_dma(0x01800000, 0, 0x80000040);  // nothing fits, it still completes
    aram_finish();
    EXPECT_TRUE(g_dsp_cr & DSP_CR_ARINT);
}

TEST_F(DspTest, NoAramRaisesTheInterruptAtOnce) {
    aram_init(0);
    aram_dma(0x00300000, 0, 0x20);
    EXPECT_EQ(g_dsp_cr & (DSP_CR_ARBUSY | DSP_CR_ARINT), DSP_CR_ARINT);
    EXPECT_EQ(dsp_read(0x2A), 0x20) << "the registers stay";
    EXPECT_EQ(dsp_read(0x16) & 1, 0);
    EXPECT_EQ(aram_read(5), 0);
}

// The audio DMA hands its blocks to audio_play; with output off they are only counted.
class AiTest : public DspTest {
protected:
    void SetUp() override {
        DspTest::SetUp();
        audio_init(false);
        ai_init();
    }
    void start(uint32_t address, uint16_t blocks32) {
        dsp_write(0x30, uint16_t(address >> 16));
        dsp_write(0x32, uint16_t(address));
        dsp_write(0x36, uint16_t(0x8000 | blocks32));
    }
};

// One AX frame, acknowledged as the game's handler does.
void frame() {
    mail(0xBABE0040);
    mail(kList & 0x1FFFFFFF);
    dsp_write(DSP_CR, CR_INIT | DSP_CR_DSPINT);
}

TEST_F(AiTest, FirstBlockPlaysAtOnceWithItsPeriod) {
    boot_ax();
    frame();
    const AudioStats earlier = audio_stats();  // the counts run for the whole process
    int64_t before = pf_now_ns();
    start(0x00400000, 0x0A);
    int64_t after = pf_now_ns();
    AudioStats s = audio_stats();
    EXPECT_EQ(s.blocks - earlier.blocks, 1u);
    EXPECT_EQ(s.frames - earlier.frames, 80u);
    EXPECT_EQ(s.last_rate, 48000u);
    EXPECT_TRUE(g_dsp_cr & DSP_CR_AIDINT);
    // The next is due one period (320 bytes at 48 kHz: 1,666,666 ns) after the
    // first; a thread held up past that learns nothing about it.
    int64_t asked = pf_now_ns();
    int64_t next = ai_tick();
    if (asked < before + 1000000) {
        EXPECT_GE(next, before + 1666666);
        EXPECT_LE(next, after + 1666666);
    }
    EXPECT_LE(dsp_read(0x3A), 0x0A);
}

TEST_F(AiTest, BlockWaitsForANewFrame) {
    boot_ax();
    ai_cr_write(0x40);  // 32 kHz
    start(0x00400000, 0x0A);
    uint64_t played = audio_stats().blocks;
    // No new AX frame: the pacing polls every 250 us.
    pf_sleep_ns(3000000);
    int64_t now = pf_now_ns();
    int64_t next = ai_tick();
    EXPECT_GT(next, now);
    EXPECT_LE(next, pf_now_ns() + 250000);
    EXPECT_EQ(audio_stats().blocks, played);
    frame();  // the block is taken
    ai_tick();
    EXPECT_EQ(audio_stats().blocks, played + 1);
    EXPECT_EQ(audio_stats().last_rate, 32000u);
}

TEST_F(AiTest, StaleBlockIsTakenAfter50msAndDropped) {
    boot_ax();
    testing::internal::CaptureStderr();
    start(0x00400000, 0x0A);
    uint64_t played = audio_stats().blocks;
    dsp_write(DSP_CR, CR_INIT | DSP_CR_AIDINT);
    ASSERT_FALSE(g_dsp_cr & DSP_CR_AIDINT);
    int64_t begin = pf_now_ns(), taken = 0;
    while (!taken && pf_now_ns() - begin < 2000000000) {
        ai_tick();
        if (g_dsp_cr & DSP_CR_AIDINT) taken = pf_now_ns();
        pf_sleep_ns(250000);
    }
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(taken, 0) << "a block is taken after all";
    EXPECT_GE(taken - begin, 50000000) << "not before 50 ms of waiting";
    EXPECT_EQ(audio_stats().blocks, played) << "dropped, not played";
    EXPECT_NE(err.find("audio: 1 blocks without a new AX frame"), std::string::npos) << err;
}

TEST_F(AiTest, BigBlocksAlwaysPlay) {
    boot_ax();
    const uint64_t frames = audio_stats().frames;
    start(0x00400000, 0x50);  // 2560 bytes
    uint64_t played = audio_stats().blocks;
    pf_sleep_ns(14000000);  // longer than one period (13.3 ms)
    ai_tick();
    EXPECT_EQ(audio_stats().blocks, played + 1);
    EXPECT_EQ(audio_stats().frames - frames, 2 * 640u);
}

TEST_F(AiTest, SampleCounterRunsAt48kHzWhilePlaying) {
    ai_cr_write(0x21);  // play, counter reset
    uint64_t tb0 = os_tb_now();
    pf_sleep_ns(20000000);
    uint32_t n = ai_samples();
    uint64_t tb1 = os_tb_now();
    double per_tick = 48000.0 / (double(g_bus_mhz.load()) * 250000);
    EXPECT_LE(n, uint32_t(double(tb1 - tb0) * per_tick) + 1);
    EXPECT_GE(n, 900u);  // at least 20 ms worth
    ai_cr_write(0);
    uint32_t frozen = ai_samples();
    pf_sleep_ns(5000000);
    EXPECT_EQ(ai_samples(), frozen);
    EXPECT_EQ(ai_cr_read(), 0u);
    ai_cr_write(0x2F);
    EXPECT_EQ(ai_cr_read(), 0x07u) << "interrupt and reset bits are not stored";
}

}  // namespace
