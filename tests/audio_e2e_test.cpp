// The demo title's sound end to end: the real executable plays it through
// SDL's disk driver with the WAV dump on; both files are read back and the
// tone's frequency and level checked against what the demo programmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "tests/audio_analysis.h"
#include "tests/test_support.h"

namespace {

constexpr int kRate = kAudioRate;
constexpr int kFramesPerBlock = 160;

size_t block(int n) { return size_t(n) * kFramesPerBlock; }

TEST(AudioRun, DemoToneReachesTheDeviceAndTheDump) {
    std::string dir = test_dir("audio_e2e");
    std::string disk = dir + "/disk.raw", wav = dir + "/dump.wav";
    RunResult r = run_plumbrook({DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video"},
                                {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + disk,
                                 "SDL_AUDIO_FORMAT=S16LE", "SDL_AUDIO_CHANNELS=2", "TOVRIK_AUDIODUMP=" + wav});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("demo: sound 240 AX frames"), std::string::npos) << r.out;

    // The dump: a whole header, every block the DMA played.
    std::string w = read_file(wav);
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(w, 24), uint32_t(kRate));
    EXPECT_EQ(le32(w, 40), w.size() - 44);
    EXPECT_EQ(le32(w, 4), w.size() - 8);
    std::vector<int16_t> s = left_channel(w, 44);
    ASSERT_GE(s.size(), block(230)) << "blocks played: " << s.size() / kFramesPerBlock;
    ASSERT_LE(s.size(), block(DEMO_SOUND_FRAMES));

    // 500 Hz until the pitch change, 750 Hz after it; the level is the tone's
    // amplitude (three quarters direct, a quarter through aux A) as an RMS.
    double tone_rms = DEMO_SND_TONE_AMPLITUDE / std::sqrt(2.0);
    EXPECT_NEAR(frequency(s, block(10), block(90)), 500, 5);
    EXPECT_NEAR(rms(s, block(10), block(90)), tone_rms, tone_rms * 0.05);
    EXPECT_NEAR(frequency(s, block(110), block(190)), 750, 7.5);
    EXPECT_NEAR(rms(s, block(110), block(190)), tone_rms, tone_rms * 0.05);
    // The effect's 2 kHz burst (10000 at half volume, fading) starts with frame 200.
    EXPECT_LT(amplitude_at(s, block(110), block(190), 2000), 300);
    EXPECT_GT(amplitude_at(s, block(201), block(205), 2000), 3000);

    // The disk driver's file: what the device consumed, as s16 stereo at the
    // device's own rate, which SDL chooses; the stream converts to it and plays
    // up to 2 % fast or slow. A loaded host (a sanitizer build beside other
    // tests) starves the device now and then, so the file is cut into 20 ms
    // pieces and the pieces at the tone's level are measured: the median of the
    // first twelve (the 500 Hz part) is 500 Hz at one of the usual rates.
    std::string d = read_file(disk);
    std::vector<int16_t> dev = left_channel(d, 0);
    size_t loud = size_t(std::count_if(dev.begin(), dev.end(), [](int16_t v) { return std::abs(v) > 4000; }));
    EXPECT_GT(loud, 0.1 * kRate) << "the tone reached the device";
    double device_rate = 0;
    for (double rate : {32000.0, 44100.0, 48000.0}) {
        size_t piece = size_t(0.02 * rate);
        std::vector<double> f;
        for (size_t at = 0; at + piece <= dev.size() && f.size() < 12; at += piece)
            if (std::abs(rms(dev, at, at + piece) - tone_rms) < 0.1 * tone_rms)
                f.push_back(frequency(dev, at, at + piece) * rate / kRate);
        if (f.size() < 3) continue;
        std::sort(f.begin(), f.end());
        if (std::abs(f[f.size() / 2] - 500) < 25) device_rate = rate;
    }
    EXPECT_NE(device_rate, 0) << "no 500 Hz tone in the device's " << dev.size() << " samples";
}

// TOVRIK_AXTRACE: a line per running voice for the frames asked for, written
// to axtrace.txt in the working folder; a first frame without a count traces
// nothing but still makes the file.
TEST(AudioRun, VoiceTraceCoversTheFramesAskedFor) {
    const std::regex line(
        "([0-9]+) 8[0-9A-F]{7} cur [0-9A-F]{8} end [0-9A-F]{8} loop [0-9A-F]{8} fmt [0-9A-F]{4} mc [0-9A-F]{4} "
        "L [0-9A-F]{4}/[0-9A-F]{4} R [0-9A-F]{4}/[0-9A-F]{4} ve [0-9A-F]{4}/[0-9A-F]{4} ratio [0-9A-F]{8} "
        "upd [0-9]{5}");
    struct Case {
        const char* value;
        std::vector<uint64_t> frames;  // the frames that must appear, and no others
    } cases[] = {{"3:2", {3, 4}}, {"3", {}}, {"100:1", {100}}};
    for (const auto& c : cases) {
        // A folder name without ':' (no file name may hold one on Windows).
        std::string name = c.value;
        std::replace(name.begin(), name.end(), ':', '_');
        std::string dir = test_dir("axtrace_" + name);
        RunResult r = run_program(PLUMBROOK_EXE, {DEMO_DISC, "--symbols", DEMO_SYMBOLS, "--no-video"},
                                  {"SDL_AUDIO_DRIVER=dummy", std::string("TOVRIK_AXTRACE=") + c.value}, 60, false, "",
                                  dir);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::istringstream trace(read_file(dir + "/axtrace.txt"));
        std::vector<uint64_t> seen;
        int lines = 0;
        for (std::string l; std::getline(trace, l); ++lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << c.value << ": " << l;
            uint64_t frame = std::stoull(m[1]);
            if (seen.empty() || seen.back() != frame) seen.push_back(frame);
        }
        EXPECT_EQ(seen, c.frames) << c.value;
        EXPECT_GE(lines, int(c.frames.size())) << c.value << ": a line per running voice";
    }
}

}  // namespace
