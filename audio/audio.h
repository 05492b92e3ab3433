// The host audio stream: the audio DMA's blocks go to an SDL3 stream kept near
// 20 ms, and optionally to a WAV file (TOVRIK_AUDIODUMP).
#pragma once

#include <cstdint>
#include <string>

// Start-up, once. With enable false only the WAV dump works.
void audio_init(bool enable);
// frames stereo frames of two big-endian s16, right first; rate 32000 or 48000.
// Under g_hw, on the clock thread (or the guest thread that enabled the DMA).
void audio_play(const uint8_t* samples, uint32_t frames, uint32_t rate);

// Counters for tests and the statistics line.
struct AudioStats {
    uint64_t underruns = 0, dropped = 0;
    bool playing = false;
    double smoothed = 0;     // seconds
    float speed = 1.0f;      // the last frequency ratio set
    uint32_t stream_rate = 0;
    uint64_t blocks = 0, frames = 0;  // everything handed to audio_play
    uint32_t last_rate = 0;
    uint64_t short_periods = 0;       // device periods played partly as silence
    double queued = 0;                // seconds queued when the last block came, before it
};
AudioStats audio_stats();

// The WAV dump (audio_wav.cpp).
bool audio_dump_open(const std::string& path);
void audio_dump_append(const int16_t* samples, uint32_t frames, uint32_t rate);
// From any thread (the exit routine); blocks appended after it are left out.
void audio_dump_close();
