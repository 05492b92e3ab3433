// The host audio stream on SDL's dummy device and the WAV dump read back:
// conversion of the console's frames, the paused start that resumes at 20 ms,
// periods the device played short, rate changes, and the dump's header.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace {

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// n frames of the console's big-endian right/left pairs, all alike.
std::vector<uint8_t> frames(uint32_t n, uint16_t right, uint16_t left) {
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), {uint8_t(right >> 8), uint8_t(right), uint8_t(left >> 8), uint8_t(left)});
    return b;
}

TEST(AudioStream, PausedStartResumesAt20msAndTheDumpHoldsHostFrames) {
    std::string dir = test_dir("audio_stream");
    std::string wav = dir + "/dump.wav";
    pf_setenv("SDL_AUDIO_DRIVER", "dummy");
    pf_setenv("TOVRIK_AUDIODUMP", wav.c_str());
    audio_init(true);
    ASSERT_EQ(audio_stats().stream_rate, 32000u) << "no dummy device";

    // 5 ms blocks at 32 kHz: the fourth brings the queue to 20 ms.
    std::vector<uint8_t> block = frames(160, 0x1234, 0x5678);
    for (int i = 0; i < 3; ++i) {
        audio_play(block.data(), 160, 32000);
        EXPECT_FALSE(audio_stats().playing) << "block " << i;
    }
    EXPECT_EQ(audio_stats().short_periods, 0u) << "a paused device asks for nothing";
    audio_play(block.data(), 160, 32000);
    EXPECT_TRUE(audio_stats().playing);
    EXPECT_DOUBLE_EQ(audio_stats().smoothed, 0.02);

    // A rate change sets the stream's source format once.
    std::vector<uint8_t> fast = frames(240, 0xFFFF, 0x0001);
    audio_play(fast.data(), 240, 48000);
    EXPECT_EQ(audio_stats().stream_rate, 48000u);
    EXPECT_EQ(audio_stats().dropped, 0u);

    // Nothing more comes: the device drains the queue, then plays its periods
    // short, which counts although no block ever found the queue empty.
    for (int i = 0; i < 300 && audio_stats().short_periods == 0; ++i) pf_sleep_ns(10'000'000);
    EXPECT_GT(audio_stats().short_periods, 0u);
    EXPECT_EQ(audio_stats().underruns, 0u);

    // The dump: left first, host order, at the first block's rate.
    audio_dump_close();
    std::string w = read_file(wav);
    ASSERT_EQ(w.size(), 44u + 4 * (640 + 240));
    EXPECT_EQ(le32(w, 24), 32000u);
    EXPECT_EQ(le32(w, 40), 4u * (640 + 240));
    EXPECT_EQ(std::string(w.data() + 44, 4), std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(std::string(w.data() + 44 + 4 * 640, 4), std::string("\x01\x00\xFF\xFF", 4));
}

// A stall: the device plays what was queued and runs dry. SDL's resampler,
// which runs for a device rate other than 32 kHz (the dummy's is 44.1 kHz) or
// a speed off 1.0, keeps a few frames of look-ahead queued, so "dry" is a
// queue below one device period: the next block finds it so, pauses the
// device and counts an underrun, and the stream buffers 20 ms again before
// it plays on.
TEST(AudioStream, StallPausesAndBuffers20msAgain) {
    pf_setenv("SDL_AUDIO_DRIVER", "dummy");
    pf_unsetenv("TOVRIK_AUDIODUMP");
    audio_init(true);
    ASSERT_EQ(audio_stats().stream_rate, 32000u) << "no dummy device";
    std::vector<uint8_t> block = frames(160, 0x1000, 0x1000);
    for (int i = 0; i < 4 && !audio_stats().playing; ++i) audio_play(block.data(), 160, 32000);
    ASSERT_TRUE(audio_stats().playing);

    // Wait (without a time limit that matters) for the device to ask for more than is queued.
    const uint64_t short_before = audio_stats().short_periods;
    for (int i = 0; i < 500 && audio_stats().short_periods == short_before; ++i) pf_sleep_ns(10'000'000);
    ASSERT_GT(audio_stats().short_periods, short_before) << "the device never ran dry";

    const uint64_t underruns = audio_stats().underruns;
    testing::internal::CaptureStderr();
    audio_play(block.data(), 160, 32000);
    std::string err = testing::internal::GetCapturedStderr();
    AudioStats s = audio_stats();
    EXPECT_EQ(s.underruns, underruns + 1) << "queue " << s.queued * 1000 << " ms";
    EXPECT_FALSE(s.playing);
    EXPECT_NE(err.find("audio: " + std::to_string(s.underruns) + " underruns"), std::string::npos) << err;

    // Paused, the queue holds what comes: 5 ms of it, then 10 and 15; the
    // fourth block makes it 20 ms and the device plays again.
    for (int i = 0; i < 2; ++i) {
        audio_play(block.data(), 160, 32000);
        EXPECT_FALSE(audio_stats().playing) << "block " << i;
    }
    audio_play(block.data(), 160, 32000);
    s = audio_stats();
    EXPECT_TRUE(s.playing);
    EXPECT_GE(s.queued, 0.015);
    EXPECT_EQ(s.underruns, underruns + 1);
}

// At exit the dump is closed while the clock thread may still be appending a
// block: the close finishes the file and later blocks are left out.
TEST(AudioStream, DumpClosesWhileBlocksKeepComing) {
    std::string dir = test_dir("audio_dump_race");
    std::vector<int16_t> block(2 * 160, 0x1234);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::string wav = dir + "/dump" + std::to_string(round) + ".wav";
        ASSERT_TRUE(audio_dump_open(wav));
        std::atomic<int> appended{0};
        std::atomic<bool> stop{false};
        std::thread clock([&] {
            while (!stop.load()) {
                audio_dump_append(block.data(), 160, 32000);
                appended.fetch_add(1);
            }
        });
        while (appended.load() < 20) std::this_thread::yield();
        audio_dump_close();
        for (int seen = appended.load(); appended.load() < seen + 20;) std::this_thread::yield();
        stop.store(true);
        clock.join();
        std::string w = read_file(wav);
        ASSERT_GE(w.size(), 44u);
        EXPECT_EQ(le32(w, 4), w.size() - 8);
        EXPECT_EQ(le32(w, 40), w.size() - 44) << "the header counts every block in the file";
        EXPECT_EQ((w.size() - 44) % 640, 0u) << "whole blocks only";
    }
}

TEST(AudioStream, DumpWithoutBlocksEndsWithAnEmptyHeader) {
    std::string wav = test_dir("audio_dump_empty") + "/dump.wav";
    ASSERT_TRUE(audio_dump_open(wav));
    audio_dump_close();
    std::string w = read_file(wav);
    ASSERT_EQ(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(w, 4), 36u);
    EXPECT_EQ(le32(w, 24), 0u) << "no block, no rate";
    EXPECT_EQ(le32(w, 40), 0u);
}

}  // namespace
