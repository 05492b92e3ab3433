// The video interface block: field timing from the programmed registers, the
// beam position, the retrace and its display interrupts, and what it hands to
// the front end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "frontend/video.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "runtime/ppc_contract.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t VTR = 0x00, DCR = 0x02, HTR0_LO = 0x06, VTO_HI = 0x0C, VTO_LO = 0x0E, VTE_HI = 0x10,
                   VTE_LO = 0x12, TFBL_HI = 0x1C, TFBL_LO = 0x1E, DPV = 0x2C, DPH = 0x2E, DI0 = 0x30, DI1 = 0x34,
                   DI2 = 0x38, DI3 = 0x3C, PICCONF = 0x48, CLKSEL = 0x6C, DTVSTAT = 0x6E;

void vi_zero_all() {
    for (uint32_t offset = 0; offset < 0x80; offset += 2) vi_write(offset, 0);
}

int pending() { return __atomic_load_n(&g_ppc_pending, __ATOMIC_SEQ_CST); }
void clear_pending() { __atomic_store_n(&g_ppc_pending, 0, __ATOMIC_SEQ_CST); }

struct Timing {
    uint16_t htr0_lo, vtr, vto_hi, vto_lo, vte_hi, vte_lo, clksel;
};

void vi_program(const Timing& t) {
    vi_zero_all();
    vi_write(HTR0_LO, t.htr0_lo);
    vi_write(VTR, t.vtr);
    vi_write(VTO_HI, t.vto_hi);
    vi_write(VTO_LO, t.vto_lo);
    vi_write(VTE_HI, t.vte_hi);
    vi_write(VTE_LO, t.vte_lo);
    vi_write(CLKSEL, t.clksel);
}

uint16_t vtr(uint32_t acv, uint32_t equ) { return uint16_t(acv << 4 | equ); }

// The usual programming of the two television systems.
constexpr uint16_t kNtscHlw = 429, kPalHlw = 432;
const Timing kNtsc = {kNtscHlw, vtr(240, 6), 3, 24, 2, 25, 0};   // 525 half lines
const Timing kPal = {kPalHlw, vtr(287, 5), 35, 1, 36, 0, 0};     // 625 half lines

TEST(ViTiming, FieldPeriodFollowsTheProgrammedField) {
    struct Case {
        const char* what;
        Timing timing;
        int64_t period_ns;
    } cases[] = {
        {"all registers zero", {0, 0, 0, 0, 0, 0, 0}, 16683333},
        {"NTSC", kNtsc, 16683333},
        {"PAL", kPal, 20000000},
        // Bits outside HLW and the 10-bit blanking fields are not part of them.
        {"NTSC with neighbouring bits set", {0xFE00 | kNtscHlw, vtr(240, 6), 0xFC03, 0xFC18, 0xFC02, 0xFC19, 0}, 16683333},
        // The blanking sum is halved with the remainder dropped.
        {"odd blanking sum", {kNtscHlw, vtr(240, 6), 3, 24, 2, 26, 0}, 16683333},
        // 429 x 1005 half-line clocks at 27 MHz.
        {"27 MHz clock", {kNtscHlw, vtr(480, 6), 3, 24, 2, 25, 1}, 15968333},
        {"exactly 10 ms", {270, vtr(250, 0), 0, 0, 0, 0, 0}, 10000000},
        {"exactly 25 ms", {450, vtr(375, 0), 0, 0, 0, 0, 0}, 25000000},
        {"just under 10 ms", {269, vtr(250, 0), 0, 0, 0, 0, 0}, 16683333},
        {"just over 25 ms", {451, vtr(375, 0), 0, 0, 0, 0, 0}, 16683333},
        {"no half-line width", {0, vtr(240, 6), 3, 24, 2, 25, 0}, 16683333},
        {"NTSC timing on the 27 MHz clock is too short", {kNtscHlw, vtr(240, 6), 3, 24, 2, 25, 1}, 16683333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi_program(c.timing);
        EXPECT_EQ(hw_vi_field_period(), c.period_ns);
    }

    vi_program(kNtsc);
    EXPECT_NEAR(1e9 / double(hw_vi_field_period()), 59.94, 0.005);
    vi_program(kPal);
    EXPECT_NEAR(1e9 / double(hw_vi_field_period()), 50.0, 1e-6);
}

// Reads a beam register with the beam placed `clocks` VI clocks into the
// field. The beam keeps moving while the test runs, so each value is checked
// against the positions just before and just after the read; the beam is
// placed again until those two agree with the placed position, which pins
// the value exactly.
struct Beam {
    double clock;  // VI clocks per second
    uint32_t line_clocks, lines;

    double ticks_per_clock() const { return double(g_bus_mhz.load()) * 250000.0 / clock; }
    uint64_t clocks_at(uint64_t tb) const { return uint64_t(double(tb - vi_frame_tb) / ticks_per_clock()); }
    // The register's value at a beam position, and how many clocks it takes to repeat.
    uint16_t value(uint32_t offset, uint64_t clocks) const {
        return uint16_t(offset == DPV ? clocks / line_clocks % lines + 1 : clocks % line_clocks + 1);
    }
    uint64_t cycle(uint32_t offset) const { return offset == DPV ? uint64_t(line_clocks) * lines : line_clocks; }

    // The value read; `pinned` tells whether it was seen with nothing else possible.
    uint16_t read_at(uint64_t clocks, uint32_t offset, bool* pinned = nullptr) const {
        uint16_t read = 0;
        for (int attempt = 0; attempt < 200; ++attempt) {
            vi_frame_tb = os_tb_now() - uint64_t(double(clocks) * ticks_per_clock());
            uint64_t before = clocks_at(os_tb_now());
            read = vi_read(offset);
            uint64_t after = clocks_at(os_tb_now());
            if (before / cycle(offset) != after / cycle(offset)) continue;  // wrapped meanwhile
            uint16_t lo = value(offset, before), hi = value(offset, after);
            EXPECT_GE(read, lo) << "register " << offset << " at clock " << clocks;
            EXPECT_LE(read, hi) << "register " << offset << " at clock " << clocks;
            uint16_t placed = value(offset, clocks);
            if (lo == placed && hi == placed) {
                if (pinned) *pinned = true;
                return read;
            }
        }
        if (pinned) *pinned = false;
        return read;
    }
};

TEST(ViBeam, VerticalPositionCountsTheLinesOfTheField) {
    struct Case {
        const char* what;
        Timing timing;
        Beam beam;
    } cases[] = {
        {"registers zero: the NTSC default", {0, 0, 0, 0, 0, 0, 0}, {13500000.0, 858, 263}},
        {"NTSC", kNtsc, {13500000.0, 2 * kNtscHlw, 263}},
        {"PAL", kPal, {13500000.0, 2 * kPalHlw, 313}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi_program(c.timing);
        std::set<uint16_t> seen;
        // Half-way through each line of one field and the next field's first
        // line; there the beam stays on its line for tens of microseconds.
        for (uint32_t line = 0; line <= c.beam.lines; ++line) {
            bool pinned = false;
            uint16_t dpv = c.beam.read_at(uint64_t(line) * c.beam.line_clocks + c.beam.line_clocks / 2, DPV, &pinned);
            ASSERT_TRUE(pinned) << "line " << line;
            EXPECT_EQ(dpv, line % c.beam.lines + 1);
            seen.insert(dpv);
        }
        EXPECT_EQ(seen.size(), size_t(c.beam.lines));
        EXPECT_EQ(*seen.begin(), 1);
        EXPECT_EQ(*seen.rbegin(), c.beam.lines);
    }
}

TEST(ViBeam, HorizontalPositionCountsClocksOfTheLine) {
    vi_program(kPal);
    Beam beam{13500000.0, 2 * kPalHlw, 313};
    // The beam moves a clock every few dozen nanoseconds, so a position is
    // checked between the clocks just before and after the read.
    for (uint64_t clocks : {0ull, 100ull, 863ull, 864ull, 864ull + 100ull, 5ull * 864ull + 500ull})
        beam.read_at(clocks, DPH);
}

TEST(ViBeam, ATimeBaseBehindTheLastRetraceReadsTheFieldStart) {
    vi_zero_all();
    vi_frame_tb = os_tb_now() + 1000000000;
    EXPECT_EQ(vi_read(DPV), 1);
    EXPECT_EQ(vi_read(DPH), 1);
}

// The start order sets up the video interface before os_install: the first
// field's beam must move from then on, not read line 1 until the first retrace.
// In a child: os_install starts the clock thread.
TEST(ViBeam, TheFirstFieldMovesFromTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_guest_memory();
            if (!ppc_module_load(THREAD_MODULE)) std::_Exit(3);
            hw_init();
            os_install();
            // Two readings 4 ms (63 lines) apart, inside the default 16.7 ms field.
            uint16_t lines[2];
            for (uint16_t& line : lines) {
                pf_sleep_ns(4000000);
                hw_run_locked([&] { line = vi_read(DPV); });
            }
            std::fprintf(stderr, "lines %u %u\n", lines[0], lines[1]);
            std::_Exit(lines[0] != lines[1] ? 0 : 1);
        },
        testing::ExitedWithCode(0), test_contains_regex({"^lines [0-9]+ [0-9]+\n$"}));
}

TEST(ViRegisters, StoreWhatIsWrittenWithTheFixedExceptions) {
    vi_zero_all();
    vi_write(DCR, 0x0003);
    EXPECT_EQ(vi_read(DCR), 0x0001);  // the reset bit is never stored
    vi_write(0x40, 0xBEEF);
    EXPECT_EQ(vi_read(0x40), 0xBEEF);
    vi_write(DTVSTAT, 0x1234);
    EXPECT_EQ(vi_read(DTVSTAT), 0);

    // Beyond the register file nothing is kept and nothing else changes.
    for (uint32_t offset = 0; offset < 0x80; offset += 2) vi_write(offset, uint16_t(0x100 + offset));
    vi_write(0x80, 0xAAAA);
    vi_write(0x7FE, 0xAAAA);
    vi_write(0xFFE, 0xAAAA);
    EXPECT_EQ(vi_read(0x80), 0);
    EXPECT_EQ(vi_read(0xFFE), 0);
    for (uint32_t offset = 0; offset < 0x80; offset += 2) {
        if (offset == DCR || offset == DPV || offset == DPH || offset == DTVSTAT) continue;
        EXPECT_EQ(vi_read(offset), 0x100 + offset) << std::hex << offset;
    }
}

TEST(ViFrontEnd, LinesFollowActiveLinesAndInterlace) {
    struct Case {
        const char* what;
        uint16_t dcr, vtr;
        uint32_t lines;
    } cases[] = {
        {"interlaced: two fields of 240", 0x0001, vtr(240, 6), 480},
        {"non-interlaced: one field of 240", 0x0005, vtr(240, 6), 240},
        {"no active lines: unchanged", 0x0001, vtr(0, 6), 77},
        {"PAL interlaced", 0x0001, vtr(287, 5), 574},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi_zero_all();
        video_set_lines(77);
        vi_write(DCR, c.dcr);
        vi_write(VTR, c.vtr);
        EXPECT_EQ(video_lines(), c.lines);
    }

    // A DCR write re-derives the count from the stored VTR.
    vi_zero_all();
    vi_write(VTR, vtr(240, 6));
    EXPECT_EQ(video_lines(), 480u);
    vi_write(DCR, 0x0005);
    EXPECT_EQ(video_lines(), 240u);
    vi_write(DCR, 0x0001);
    EXPECT_EQ(video_lines(), 480u);
}

TEST(ViFrontEnd, FrameBufferAddressAfterEachHalf) {
    struct Case {
        const char* what;
        uint16_t high, low;
        uint32_t after_high, after_low;
    } cases[] = {
        // A 32-bit store of 0x10012345 is these two 16-bit writes.
        {"32-byte units", 0x1001, 0x2345, 0x200000, 0x2468A0},
        {"byte address", 0x0001, 0x2345, 0x010000, 0x012345},
        {"bits of the high half outside the address and the unit flag", 0xE8FF, 0xFFFF, 0xFF0000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vi_zero_all();
        vi_write(TFBL_HI, c.high);
        EXPECT_EQ(video_xfb_addr(), c.after_high);
        vi_write(TFBL_LO, c.low);
        EXPECT_EQ(video_xfb_addr(), c.after_low);
    }
}

TEST(ViFrontEnd, StrideFromThePictureConfiguration) {
    vi_zero_all();
    struct Case {
        uint16_t value;
        uint32_t stride;
    } cases[] = {
        {0x1C80, 896},
        {0x0100, 896},   // 32 bytes is below the smallest accepted stride
        {0x0200, 64},
        {0xFF00, 4064},  // seven bits of 32-byte units
        {0x0000, 4064},
    };
    for (const Case& c : cases) {
        vi_write(PICCONF, c.value);
        EXPECT_EQ(video_xfb_stride(), c.stride) << std::hex << c.value;
    }
}

TEST(ViRetrace, RaisesOnlyTheEnabledDisplayInterrupts) {
    vi_zero_all();
    vi_write(DI0, 0x1107);  // enabled
    vi_write(DI1, 0x0001);  // disabled
    vi_write(DI2, 0x0107);  // disabled
    vi_write(DI3, 0x1000);  // enabled
    vi_write(DI0 + 2, 0x01AE);
    EXPECT_FALSE(vi_interrupt_pending());

    uint32_t retraces = video_retraces();
    uint64_t tb = os_tb_now();
    clear_pending();
    hw_vi_retrace();
    EXPECT_EQ(vi_read(DI0), 0x9107);
    EXPECT_EQ(vi_read(DI1), 0x0001);
    EXPECT_EQ(vi_read(DI2), 0x0107);
    EXPECT_EQ(vi_read(DI3), 0x9000);
    EXPECT_EQ(vi_read(DI0 + 2), 0x01AE);
    EXPECT_TRUE(vi_interrupt_pending());
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(video_retraces(), retraces + 1);
    EXPECT_GE(vi_frame_tb, tb);

    // The guest acknowledges by storing the register with the status bit clear.
    vi_write(DI0, 0x1107);
    EXPECT_TRUE(vi_interrupt_pending());
    vi_write(DI3, 0x1000);
    EXPECT_FALSE(vi_interrupt_pending());

    // A status bit without its enable is no interrupt.
    vi_write(DI1, 0x8001);
    EXPECT_FALSE(vi_interrupt_pending());
}

TEST(ViRetrace, WithNothingEnabledOnlyCounts) {
    vi_zero_all();
    vi_write(DI2, 0x0107);
    uint32_t retraces = video_retraces();
    clear_pending();
    hw_vi_retrace();
    hw_vi_retrace();
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(vi_read(DI2), 0x0107);
    EXPECT_FALSE(vi_interrupt_pending());
    EXPECT_EQ(video_retraces(), retraces + 2);
}

TEST(ViPreset, FiftyHertzEnablesTheFirstTwoDisplayInterrupts) {
    vi_zero_all();
    hw_vi_preset(false);
    for (uint32_t offset = 0; offset < 0x80; offset += 2) {
        if (offset == DPV || offset == DPH) continue;
        EXPECT_EQ(vi_read(offset), 0) << std::hex << offset;
    }

    hw_vi_preset(true);
    struct Reg {
        uint32_t offset;
        uint16_t value;
    } regs[] = {{VTR, 0x0006}, {DCR, 0x0101}, {DI0, 0x1107}, {DI0 + 2, 0x01AE}, {DI1, 0x1001}, {DI1 + 2, 0x0001},
                {DI2, 0}, {DI3, 0}};
    for (const Reg& r : regs) EXPECT_EQ(vi_read(r.offset), r.value) << std::hex << r.offset;

    hw_vi_retrace();
    EXPECT_EQ(vi_read(DI0), 0x9107);
    EXPECT_EQ(vi_read(DI1), 0x9001);
    EXPECT_EQ(vi_read(DI2), 0);
}

// TOVRIK_VIDBG is read at the first write, so the run needs a fresh process.
TEST(ViDebugLog, LogsChangedTimingWritesOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pf_setenv("TOVRIK_VIDBG", "1");
            vi_write(DCR, 0x0003);      // logged as stored
            vi_write(DCR, 0x0001);      // unchanged
            vi_write(TFBL_HI, 0x1001);  // frame-buffer addresses are not logged
            vi_write(TFBL_LO, 0x2345);
            vi_write(0x24, 0x1001);
            vi_write(0x26, 0x2345);
            vi_write(DPH, 0x0005);      // the last logged offset
            vi_write(DI0, 0x1107);      // beyond it
            vi_write(PICCONF, 0x1C80);
            vi_write(VTR, 0x0F06);
            fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "^vi: 02 = 0001\nvi: 2E = 0005\nvi: 00 = 0F06\n$");
}

}  // namespace
