// Reading back what the demo played: little-endian words of a WAV file, its
// left channel, and a tone's frequency, amplitude and level over a stretch.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

constexpr int kAudioRate = 32000;

inline uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// The left channel of interleaved s16 little-endian stereo.
inline std::vector<int16_t> left_channel(const std::string& bytes, size_t from) {
    std::vector<int16_t> out;
    for (size_t i = from; i + 4 <= bytes.size(); i += 4) {
        int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(v);
    }
    return out;
}

// Cycles per second over [begin, end), counted by upward zero crossings with
// a little hysteresis so that quantisation noise near zero does not count.
inline double frequency(const std::vector<int16_t>& s, size_t begin, size_t end) {
    int crossings = 0;
    bool low = false;
    size_t first = 0, last = 0;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] < -1000) low = true;
        if (low && s[i] > 1000) {
            low = false;
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(kAudioRate) / double(last - first) : 0;
}

// The amplitude of the component at f Hz (Goertzel).
inline double amplitude_at(const std::vector<int16_t>& s, size_t begin, size_t end, double f) {
    double w = 2 * std::cos(2 * std::numbers::pi * f / kAudioRate), s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        double s0 = s[i] + w * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - w * s1 * s2;
    return 2 * std::sqrt(power) / double(end - begin);
}

inline double rms(const std::vector<int16_t>& s, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(end - begin));
}
