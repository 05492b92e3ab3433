// The disc interface block: its register write rules, the delay before a
// command completes, and what the commands leave in guest memory and in the
// registers, run against a small disc folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "runtime/ppc_contract.h"
#include "tests/disc_fixture.h"

namespace {

constexpr uint32_t DISR = 0x00, DICVR = 0x04, DICMDBUF0 = 0x08, DICMDBUF1 = 0x0C, DICMDBUF2 = 0x10, DIMAR = 0x14,
                   DILENGTH = 0x18, DICR = 0x1C, DIIMMBUF = 0x20, DICFG = 0x24;

const std::string kDriveInfo = std::string("\x00\x00\x00\x02\x20\x06\x05\x26\x41", 9) + std::string(23, '\0');

// files/data.bin holds 0x200 bytes that differ from their neighbours.
constexpr uint32_t kDataOffset = 0x8000, kDataSize = 0x200;

std::string data_bytes() {
    std::string b(kDataSize, '\0');
    for (uint32_t i = 0; i < kDataSize; ++i) b[i] = char(i * 7 + 3);
    return b;
}

void guest_fill(uint32_t address, size_t n, char c) { mem_write(address, std::string(n, c).data(), n); }

int pending() { return __atomic_load_n(&g_ppc_pending, __ATOMIC_SEQ_CST); }
void clear_pending() { __atomic_store_n(&g_ppc_pending, 0, __ATOMIC_SEQ_CST); }

struct Command {
    uint32_t cmd0, cmd1, cmd2, dimar, dilength;
};

struct DiRun {
    int64_t before_start, after_start;  // pf_now_ns around the DICR write
    int64_t due = 0;                    // di_tick's answer while the command was in flight; 0 when never seen
};

void di_load(const Command& c) {
    di_write(DICMDBUF0, c.cmd0);
    di_write(DICMDBUF1, c.cmd1);
    di_write(DICMDBUF2, c.cmd2);
    di_write(DIMAR, c.dimar);
    di_write(DILENGTH, c.dilength);
}

// Serves the interface until the command in flight is complete; the first
// answer of di_tick while it was still in flight goes to `due`.
void di_finish(int64_t* due = nullptr) {
    for (;;) {
        int64_t next = di_tick();
        if (!(di_read(DICR) & 1)) return;
        if (due && !*due) *due = next;
        pf_sleep_until_ns(next);
    }
}

// Issues the command and serves the interface until it is complete.
DiRun di_run(const Command& c) {
    di_write(DISR, 0x54);  // clear raised interrupts and masks
    di_load(c);
    DiRun run;
    run.before_start = pf_now_ns();
    di_write(DICR, 1);
    run.after_start = pf_now_ns();
    di_finish(&run.due);
    return run;
}

class DiTest : public testing::Test {
protected:
    void SetUp() override {
        test_guest_memory();
        // A folder per test: ctest runs the tests side by side.
        std::string dir = test_dir(std::string("di_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        write_disc(dir, boot_header({}), fst_table({{false, "data.bin", kDataOffset, kDataSize}}),
                   {{"files/data.bin", data_bytes()}});
        ASSERT_TRUE(disc_open(dir));
    }
};

TEST_F(DiTest, CompletionWaitsForTheDrive) {
    struct Case {
        const char* what;
        Command command;
        int64_t delay_us;
    } cases[] = {
        {"read of 0x8000 bytes", {0xA8000000, kDataOffset / 4, 0x8000, 0x00300000, 0x8000}, 3048},
        {"read of nothing", {0xA8000000, kDataOffset / 4, 0, 0x00300000, 0}, 1000},
        {"read of less than 32 bytes", {0xA8000000, kDataOffset / 4, 0x1F, 0x00300000, 0x1F}, 1000},
        {"inquiry: length does not count", {0x12000000, 0, 0x8000, 0x00300000, 0x8000}, 1000},
        {"seek", {0xAB000000, 0, 0, 0, 0x8000}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The completion time is fixed at the DICR write, somewhere between the
        // two clock readings around it. A thread that was held up long enough
        // to find the command already complete learns nothing; try again.
        DiRun run;
        for (int attempt = 0; attempt < 5 && !run.due; ++attempt) run = di_run(c.command);
        ASSERT_NE(run.due, 0);
        EXPECT_GE(run.due - run.before_start, c.delay_us * 1000);
        EXPECT_LE(run.due - run.after_start, c.delay_us * 1000);
        EXPECT_EQ(di_read(DISR) & 0x10, 0x10u);
    }
}

// Starts 300 reads at random moments and leaves the clock thread to complete
// them; writes the lateness figures to standard output, faults to standard error.
[[noreturn]] void time_reads_on_the_clock_thread() {
    g_gamecube = true;  // the clock thread serves the drive of GameCube titles only
    os_start_clock();
    std::mt19937 rng(9);
    std::vector<int64_t> late;
    bool early = false;
    for (int i = 0; i < 300; ++i) {
        pf_sleep_ns(std::uniform_int_distribution<int64_t>(0, 3000000)(rng));
        uint32_t length = std::uniform_int_distribution<uint32_t>(0, 0x4000)(rng) & ~0x1Fu;
        int64_t start = 0;
        hw_run_locked([&] {
            di_write(DISR, 0x54);
            di_load({0xA8000000, kDataOffset / 4, length, 0x00300000, length});
            start = pf_now_ns();
            di_write(DICR, 1);
        });
        int64_t due = start + (1000 + 2 * int64_t(length >> 5)) * 1000;
        // Wait as an idle guest does: the completion raises the idle event.
        g_idle_waiting = true;
        int64_t done = 0;
        while (!done && pf_now_ns() - start < 1000000000) {
            hw_run_locked([&] {
                if (!(di_read(DICR) & 1)) done = pf_now_ns();
            });
            if (!done) g_idle_event.wait_for(50000000);
        }
        g_idle_waiting = false;
        if (!done) {
            std::fprintf(stderr, "a read never completed\n");
            std::_Exit(1);
        }
        early |= done < due;
        late.push_back(done - due);
    }
    std::sort(late.begin(), late.end());
    auto at = [&](size_t percent) { return (long long)late[late.size() * percent / 100] / 1000; };
    std::printf("di lateness over %zu reads: median %lld us, p90 %lld us, p99 %lld us\n", late.size(), at(50),
                at(90), at(99));
    std::fflush(stdout);
    if (early) std::fprintf(stderr, "a read completed before its delay\n");
    // The median, with room for a busy machine (a sanitizer build beside other
    // tests holds up many reads by 2-3 ms); waiting for the next video field
    // instead is 8 ms on average and measured 13 ms.
    if (at(50) * 1000 > os_clock_margin_ns() + 5000000) std::fprintf(stderr, "reads complete late\n");
    std::_Exit(0);
}

// The clock thread serves the drive: a command started at any moment completes
// on time, not at the next video field. Runs in a child, since the clock thread
// runs until the process ends.
TEST_F(DiTest, TheClockThreadCompletesCommandsOnTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(time_reads_on_the_clock_thread(), testing::ExitedWithCode(0), "^$");
}

TEST_F(DiTest, NothingInFlightAsksAgainLater) {
    di_write(DISR, 0x54);
    int64_t before = pf_now_ns();
    int64_t next = di_tick();
    EXPECT_GE(next, before + 100000000);
    EXPECT_EQ(di_read(DISR), 0u);
}

TEST_F(DiTest, InquiryCopiesTheDriveInformation) {
    constexpr uint32_t at = 0x80100000;
    struct Case {
        const char* what;
        uint32_t dimar, dilength;
        uint32_t copied;   // bytes of the block at `at`
        uint32_t dimar_after;
    } cases[] = {
        {"32 bytes", 0x00100000, 0x20, 32, 0x00100020},
        {"16 bytes round down to none", 0x00100000, 0x10, 0, 0x00100000},
        {"more than the block", 0x00100000, 0x40, 32, 0x00100020},
        {"address bits outside the 32-byte physical range", 0xFE10001F, 0x20, 32, 0x00100020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(at, 64, '\xEE');
        di_run({0x12000000, 0, 0x20, c.dimar, c.dilength});
        EXPECT_EQ(guest_bytes(at, c.copied), kDriveInfo.substr(0, c.copied));
        EXPECT_EQ(guest_bytes(at + c.copied, 64 - c.copied), std::string(64 - c.copied, '\xEE'));
        EXPECT_EQ(di_read(DIMAR), c.dimar_after);
        EXPECT_EQ(di_read(DILENGTH), 0u);
        EXPECT_EQ(di_read(DISR), 0x10u);
    }

    // At the end of main memory: the last 32 bytes fit, one step further nothing is written.
    constexpr uint32_t last = MEM1_SIZE - 0x20;
    guest_fill(MEM1_BASE + last, 0x20, '\xEE');
    di_run({0x12000000, 0, 0x20, last, 0x20});
    EXPECT_EQ(guest_bytes(MEM1_BASE + last, 0x20), kDriveInfo);
    EXPECT_EQ(di_read(DIMAR), MEM1_SIZE);
    di_run({0x12000000, 0, 0x20, MEM1_SIZE, 0x20});
    EXPECT_EQ(di_read(DIMAR), MEM1_SIZE + 0x20);
    EXPECT_EQ(di_read(DILENGTH), 0u);
    EXPECT_EQ(di_read(DISR), 0x10u);
}

TEST_F(DiTest, ReadCopiesTheDiscIntoMainMemory) {
    const std::string data = data_bytes();
    struct Case {
        const char* what;
        uint32_t cmd1, dimar, dilength;
        uint32_t at;          // guest address written
        std::string expected;
        uint32_t dimar_after;
    } cases[] = {
        {"0x40 bytes from 0x10 into the file", (kDataOffset + 0x10) / 4, 0x00200000, 0x40, 0x80200000,
         data.substr(0x10, 0x40), 0x00200040},
        {"length and address lose their low 5 bits", kDataOffset / 4, 0x8020001F, 0x5F, 0x80200000,
         data.substr(0, 0x40), 0x00200040},
        // Disc offset 0x1_0000_8000: a 32-bit product would land in the file.
        {"offset beyond 4 GiB", 0x40000000 + kDataOffset / 4, 0x00200000, 0x40, 0x80200000,
         std::string(0x40, '\0'), 0x00200040},
        {"up to the end of main memory", kDataOffset / 4, MEM1_SIZE - 0x40, 0x40, MEM1_BASE + MEM1_SIZE - 0x40,
         data.substr(0, 0x40), MEM1_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes after the transfer, where main memory has any.
        const uint32_t end = c.at + uint32_t(c.expected.size());
        const uint32_t after = end < MEM1_BASE + MEM1_SIZE ? 0x20 : 0;
        guest_fill(c.at, c.expected.size() + after, '\xEE');
        di_run({0xA8000000, c.cmd1, c.dilength, c.dimar, c.dilength});
        EXPECT_EQ(guest_bytes(c.at, c.expected.size()), c.expected);
        EXPECT_EQ(guest_bytes(end, after), std::string(after, '\xEE'));
        EXPECT_EQ(di_read(DIMAR), c.dimar_after);
        EXPECT_EQ(di_read(DILENGTH), 0u);
        EXPECT_EQ(di_read(DISR), 0x10u);
        EXPECT_EQ(di_read(DICR), 0u);
    }
}

TEST_F(DiTest, ReadPastMainMemoryTransfersNothing) {
    struct Case {
        const char* what;
        uint32_t dimar, dilength;
        const char* message;
    } cases[] = {
        {"runs 0x20 past the end", 0x017FFFE0, 0x40, "di: read past MEM1 to 017FFFE0\n"},
        // 0x40 + 0xFFFFFFE0 wraps to 0x20 in 32 bits.
        {"length that wraps the address space", 0x00000040, 0xFFFFFFE0, "di: read past MEM1 to 00000040\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guest_fill(MEM1_BASE + 0x017FFFE0, 0x20, '\xEE');
        guest_fill(MEM1_BASE + 0x40, 0x40, '\xEE');
        testing::internal::CaptureStderr();
        // The drive's delay is fixed when the command starts; the length it
        // transfers is read at completion, so a huge one need not be waited for.
        di_write(DISR, 0x54);
        di_load({0xA8000000, kDataOffset / 4, c.dilength, c.dimar, 0x40});
        di_write(DICR, 1);
        di_write(DILENGTH, c.dilength);
        di_finish();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(guest_bytes(MEM1_BASE + 0x017FFFE0, 0x20), std::string(0x20, '\xEE'));
        EXPECT_EQ(guest_bytes(MEM1_BASE + 0x40, 0x40), std::string(0x40, '\xEE'));
        EXPECT_EQ(di_read(DIMAR), c.dimar);
        EXPECT_EQ(di_read(DILENGTH), c.dilength);
        EXPECT_EQ(di_read(DISR), 0x10u);  // completes all the same
    }
}

TEST_F(DiTest, OtherCommandsComplete) {
    struct Case {
        uint32_t cmd0;
        uint32_t immbuf_after;
        std::string message;
    } cases[] = {
        {0xAB000000, 0xDEADBEEF, ""},
        {0xE0000000, 0, ""},
        {0xE1000000, 0xDEADBEEF, ""},
        {0xE2000000, 0, ""},
        {0xE3000000, 0xDEADBEEF, ""},
        {0xE4010000, 0xDEADBEEF, ""},
        {0x55AA0000, 0xDEADBEEF, "di: command 55AA0000 00000011 00000022\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cmd0);
        di_write(DIIMMBUF, 0xDEADBEEF);
        testing::internal::CaptureStderr();
        di_run({c.cmd0, 0x11, 0x22, 0x00100000, 0x20});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(di_read(DIIMMBUF), c.immbuf_after);
        EXPECT_EQ(di_read(DIMAR), 0x00100000u);
        EXPECT_EQ(di_read(DILENGTH), 0x20u);
        EXPECT_EQ(di_read(DISR), 0x10u);
    }
}

TEST_F(DiTest, ASecondStartWhileBusyStartsNothing) {
    // A thread held up until the first command is already due cannot see it in
    // flight; try again.
    int64_t due = 0;
    for (int attempt = 0; attempt < 5 && !due; ++attempt) {
        di_write(DISR, 0x54);
        di_load({0xAB000000, 0, 0, 0, 0});
        di_write(DICR, 1);
        int64_t next = di_tick();
        di_write(DICR, 3);
        int64_t again = di_tick();
        if (di_read(DICR) & 1) {
            EXPECT_EQ(di_read(DICR), 3u);
            EXPECT_EQ(again, next);  // the stored request did not move the completion
            due = next;
        } else {
            di_tick();  // serve whatever the second request may have started
        }
    }
    ASSERT_NE(due, 0);
    pf_sleep_until_ns(due);
    di_tick();
    EXPECT_EQ(di_read(DICR), 2u);  // the completion clears only the start bit
    EXPECT_EQ(di_read(DISR), 0x10u);
    // Nothing else is in flight.
    int64_t before = pf_now_ns();
    EXPECT_GE(di_tick(), before + 100000000);
}

TEST_F(DiTest, StatusAndCoverWriteRules) {
    di_run({0xAB000000, 0, 0, 0, 0});  // raises the transfer-complete interrupt
    ASSERT_EQ(di_read(DISR), 0x10u);
    struct Step {
        uint32_t reg, value, after;
        bool pending;
    } steps[] = {
        {DISR, 0x08, 0x18, true},    // the mask, bit 4 untouched
        {DISR, 0x00, 0x10, false},   // mask off, bit 4 kept
        {DISR, 0x08, 0x18, true},
        {DISR, 0x10, 0x00, false},   // writing 1 clears it, and the mask takes the 0
        {DISR, 0x7F, 0x2B, false},   // raised bits cannot be set by a write
        {DISR, 0x00, 0x00, false},
        {DICVR, 0x07, 0x02, false},  // cover state and cover interrupt cannot be set
        {DICVR, 0x04, 0x00, false},
    };
    for (const Step& s : steps) {
        clear_pending();
        di_write(s.reg, s.value);
        EXPECT_EQ(di_read(s.reg), s.after) << s.reg << " <- " << s.value;
        EXPECT_EQ(di_interrupt_pending(), s.pending) << s.reg << " <- " << s.value;
        EXPECT_EQ(pending(), 1);
    }
}

TEST_F(DiTest, RegisterFileReadsWholeRegisters) {
    struct Write {
        uint32_t offset, value;
    } writes[] = {{DICMDBUF0, 0xA8000000}, {DICMDBUF1, 0x11223344}, {DICMDBUF2, 0x8000},
                  {DIMAR, 0x80001234},     {DILENGTH, 0x20},         {DIIMMBUF, 0xCAFEF00D},
                  {DICFG, 0x5A5A5A5A}};
    for (const Write& w : writes) di_write(w.offset, w.value);
    for (const Write& w : writes) {
        for (uint32_t byte = 0; byte < 4; ++byte)
            EXPECT_EQ(di_read(w.offset + byte), w.value) << std::hex << w.offset + byte;
    }
    // Beyond the ten registers nothing is stored.
    di_write(0x28, 0x12345678);
    di_write(0x3C, 0x12345678);
    EXPECT_EQ(di_read(0x28), 0u);
    EXPECT_EQ(di_read(0x3C), 0u);
    for (const Write& w : writes) EXPECT_EQ(di_read(w.offset), w.value);
}

// TOVRIK_DIDBG is read at the first completion, so each run needs a fresh process.
TEST(DiDebugLog, LogsEachCompletion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        const char* pattern;
    } cases[] = {
        {"1", "^di: AB000000 00000011 00000022 -> 00100000 \\+40\n$"},
        {"bt", "^di: AB000000 00000011 00000022 -> 00100000 \\+40\n  lr  80001234  .*\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EXIT(
            {
                test_guest_memory();
                pf_setenv("TOVRIK_DIDBG", c.value);
                PPCContext ctx{};
                ctx.lr = 0x80001234;
                t_ppc = &ctx;
                di_run({0xAB000000, 0x11, 0x22, 0x00100000, 0x40});
                fflush(stderr);
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), c.pattern);
    }
}

}  // namespace
