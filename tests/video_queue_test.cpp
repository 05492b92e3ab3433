// The record queue between the game side and the render thread: admission by
// frames ahead and chunk count, buffer reuse, a blocked writer released by the
// reader, and a guest that keeps taking interrupts while it waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "frontend/video_reader.h"
#include "gx/gx.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

void drain() {
    Chunk c;
    while (video_take_chunk(c)) video_chunk_done(c);
}

class VideoQueue : public testing::Test {
protected:
    void SetUp() override {
        video_configure(VideoOptions{});
        drain();
    }
    void TearDown() override { drain(); }
};

RecordBuffer buffer_of(uint8_t byte) { return RecordBuffer(64, byte); }

TEST_F(VideoQueue, AdmitsUpToTheFramesAheadLimitAndKeepsOrder) {
    for (int32_t ahead : {1, 2, 3}) {
        VideoOptions o;
        o.frames_ahead = ahead;
        video_configure(o);
        for (int32_t i = 0; i < ahead; ++i) {
            auto b = buffer_of(uint8_t(i));
            ASSERT_TRUE(video_submit(b, 1, 0)) << ahead;
            EXPECT_TRUE(b.empty());
        }
        auto b = buffer_of(0xEE);
        EXPECT_FALSE(video_submit(b, 1, 0)) << ahead;
        EXPECT_FALSE(video_submit(b, 0, 2)) << ahead;  // even a chunk without frames waits
        EXPECT_EQ(b.size(), 64u);                        // refused: the caller keeps its records
        EXPECT_EQ(video_queued_frames(), ahead);
        for (int32_t i = 0; i < ahead; ++i) {
            Chunk c;
            ASSERT_TRUE(video_take_chunk(c));
            EXPECT_EQ(c.buffer, buffer_of(uint8_t(i)));
            EXPECT_EQ(video_queued_frames(), ahead - i);  // still counted while executing
            video_chunk_done(c);
        }
        EXPECT_EQ(video_queued_frames(), 0);
    }
}

TEST_F(VideoQueue, HoldsAtMost256ChunksWithoutFrames) {
    for (int i = 0; i < 256; ++i) {
        auto b = buffer_of(1);
        ASSERT_TRUE(video_submit(b, 0, 0)) << i;
    }
    auto b = buffer_of(1);
    EXPECT_FALSE(video_submit(b, 0, 0));
    EXPECT_EQ(video_queued_chunks(), 256u);
    Chunk c;
    ASSERT_TRUE(video_take_chunk(c));
    video_chunk_done(c);
    EXPECT_TRUE(video_submit(b, 0, 0));
}

TEST_F(VideoQueue, ReadBackRequestsNeverWaitForRoom) {
    VideoOptions o;
    o.frames_ahead = 1;
    video_configure(o);
    auto b = buffer_of(1);
    ASSERT_TRUE(video_submit(b, 1, 0));
    video_request_read_back(CHUNK_READ_BACK, 0x1234);
    video_request_read_back(CHUNK_EFB_READ, 0);
    Chunk c;
    ASSERT_TRUE(video_take_chunk(c));
    EXPECT_EQ(c.kind, CHUNK_RECORDS);
    video_chunk_done(c);
    ASSERT_TRUE(video_take_chunk(c));
    EXPECT_EQ(c.kind, CHUNK_READ_BACK);
    EXPECT_EQ(c.address, 0x1234u);
    ASSERT_TRUE(video_take_chunk(c));
    EXPECT_EQ(c.kind, CHUNK_EFB_READ);
}

TEST_F(VideoQueue, ExecutedBuffersComeBackForReuse) {
    RecordBuffer big(0x300000, 7);
    const size_t capacity = big.capacity();
    ASSERT_TRUE(video_submit(big, 0, 0));
    Chunk c;
    ASSERT_TRUE(video_take_chunk(c));
    video_chunk_done(c);
    RecordBuffer next = buffer_of(2);
    ASSERT_TRUE(video_submit(next, 0, 0));
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(next.capacity(), capacity);  // the spare, not a fresh buffer
}

TEST_F(VideoQueue, OfTheLargeBuffersExecutedOneIsKept) {
    constexpr size_t k_large = size_t(16) << 20;
    for (size_t mib : {20, 24, 28}) {
        RecordBuffer b(mib << 20, 1);
        ASSERT_TRUE(video_submit(b, 0, 0));
    }
    drain();
    // Take every spare out again: one large buffer among them.
    int large = 0;
    for (int i = 0; i < 17; ++i) {
        RecordBuffer b = buffer_of(3);
        ASSERT_TRUE(video_submit(b, 0, 0));
        large += b.capacity() > k_large;
    }
    EXPECT_EQ(large, 1);
}

TEST_F(VideoQueue, AWriterAtTheLimitIsReleasedWhenTheReaderFinishesAFrame) {
    auto first = buffer_of(1), second = buffer_of(2);
    ASSERT_TRUE(video_submit(first, 1, 0));
    ASSERT_TRUE(video_submit(second, 1, 0));
    std::atomic<int> state{0};
    std::thread writer([&] {
        auto third = buffer_of(3);
        state = 1;
        bool ok = video_submit(third, 1, -1);
        state = ok ? 2 : 3;
    });
    while (state.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(state.load(), 1);  // still waiting: two frames are queued
    Chunk c;
    ASSERT_TRUE(video_take_chunk(c));
    EXPECT_EQ(state.load(), 1);  // taken is not finished
    video_chunk_done(c);
    writer.join();
    EXPECT_EQ(state.load(), 2);
    EXPECT_EQ(video_queued_frames(), 2);
}

// In a child process: the thread fixture's guest sends three frames with a
// limit of two while its decrementer fires every 0.1 ms. This thread plays the
// render loop, but only after the guest has taken interrupts while waiting.
// A guest word the guest thread stores atomically.
uint32_t shared_word(uint32_t address) {
    return __builtin_bswap32(__atomic_load_n(reinterpret_cast<uint32_t*>(g_mem + address), __ATOMIC_ACQUIRE));
}

void run_blocked_writer() {
    constexpr uint32_t kCount = 0x80200400, kSent = 0x80200404, kDone = 0x80200408;
    test_guest_memory();
    if (!ppc_module_load(THREAD_MODULE)) std::_Exit(3);
    mem_w32(0x80200000, 9);
    video_configure(VideoOptions{});
    drain();
    gx_init(true);
    os_install();
    os_start_main(0x80004000);
    auto wait_for = [](auto done) {
        for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    if (!wait_for([&] { return shared_word(kSent) == 1; })) std::_Exit(5);
    const uint32_t before = shared_word(kCount);
    if (!wait_for([&] { return shared_word(kCount) >= before + 3; })) std::_Exit(6);
    if (shared_word(kDone) != 0 || video_queued_frames() != 2) std::_Exit(7);
    std::fprintf(stderr, "reader: interrupts while the writer waited\n");
    uint32_t presented = video_retraces();
    for (;;) video_read_turn(presented);
}

TEST(VideoBackPressure, TheGuestTakesInterruptsWhileItWaitsForTheRenderer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_blocked_writer(), testing::ExitedWithCode(0),
                "^reader: interrupts while the writer waited\ntrace MB\n"
                "tovrik: the game asked to leave \\(return to menu, restart or shut down\\)\n$");
}

}  // namespace
