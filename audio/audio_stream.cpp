// The host audio stream: converts the DMA's blocks, queues them on an SDL3
// stream, and keeps the queue near 20 ms by nudging the playback speed.
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "audio/audio.h"
#include "platform/platform.h"
#include "runtime/core.h"

namespace {

constexpr double kTarget = 0.02;   // seconds queued
constexpr double kMaxQueue = 0.1;  // beyond this, blocks are dropped

SDL_AudioStream* stream = nullptr;
uint32_t stream_rate = 0;
bool playing = false;
double smoothed = 0, last_queued = 0;
float speed = 1.0f;
uint64_t underruns = 0, dropped = 0, calls = 0, blocks = 0, frames_in = 0;
uint32_t last_rate = 0;
// A queue below this many seconds counts as run dry: one device period, the
// least the device's next request takes (at most half the target, for a device
// with long periods). SDL's resampler keeps a few frames of look-ahead queued
// for good, so the queue never reads empty once it converts.
double dry_below = 256.0 / 48000;
std::vector<int16_t> converted;
bool dumping = false;
const bool dbg = pf_getenv("TOVRIK_AUDIODBG") != nullptr;
// Device periods the queue could not fill: the device played silence for the
// rest. The queue need not be empty when a block arrives for this to happen.
std::atomic<uint64_t> short_periods{0};

// On the device's thread, before it takes a period's data from the stream.
void SDLCALL on_device_get(void*, SDL_AudioStream*, int additional_amount, int) {
    if (additional_amount <= 0) return;
    const uint64_t n = short_periods.fetch_add(1, std::memory_order_relaxed) + 1;
    // A device runs hundreds of periods a second: the first and every thousandth.
    if (n == 1 || n % 1000 == 0)
        rt_log("audio: %llu device periods played short (the queue ran dry)", (unsigned long long)n);
}

SDL_AudioSpec format_of(uint32_t rate) { return SDL_AudioSpec{SDL_AUDIO_S16LE, 2, int(rate)}; }

}  // namespace

void audio_init(bool enable) {
    if (const char* path = pf_getenv("TOVRIK_AUDIODUMP"); path && *path) dumping = audio_dump_open(path);
    if (!enable) return;
    SDL_SetHint("SDL_AUDIO_DEVICE_SAMPLE_FRAMES", "256");
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        rt_log("audio: %s", SDL_GetError());
        return;
    }
    SDL_AudioSpec format = format_of(32000);
    if (stream) SDL_DestroyAudioStream(stream);  // tests start again in one process
    stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
    if (!stream) {
        rt_log("audio: no device: %s", SDL_GetError());
        return;
    }
    stream_rate = 32000;
    playing = false;  // a new stream starts paused
    SDL_SetAudioStreamGetCallback(stream, on_device_get, nullptr);
    const SDL_AudioDeviceID device = SDL_GetAudioStreamDevice(stream);
    SDL_AudioSpec device_format;
    int period = 0;
    if (SDL_GetAudioDeviceFormat(device, &device_format, &period) && period > 0 && device_format.freq > 0)
        dry_below = std::min(double(period) / device_format.freq, kTarget / 2);
    const char* name = SDL_GetAudioDeviceName(device);
    rt_log("audio: %s", name ? name : "(unnamed device)");
}

void audio_play(const uint8_t* samples, uint32_t frames, uint32_t rate) {
    ++blocks;
    frames_in += frames;
    last_rate = rate;
    if (frames == 0 || (!stream && !dumping)) return;
    converted.resize(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* f = samples + size_t(i) * 4;
        converted[2 * i] = int16_t(f[2] << 8 | f[3]);
        converted[2 * i + 1] = int16_t(f[0] << 8 | f[1]);
    }
    if (dumping) audio_dump_append(converted.data(), frames, rate);
    if (!stream) return;
    if (rate != stream_rate) {
        SDL_AudioSpec format = format_of(rate);
        SDL_SetAudioStreamFormat(stream, &format, nullptr);
        stream_rate = rate;
    }
    int queued = SDL_GetAudioStreamQueued(stream);
    if (queued < 0) queued = 0;
    const double q = double(queued) / (4.0 * rate);  // the queue before this block
    last_queued = q;
    if (q < dry_below && playing) {
        SDL_PauseAudioStreamDevice(stream);
        playing = false;
        if (++underruns % 20 == 1) rt_log("audio: %llu underruns", (unsigned long long)underruns);
    }
    if (queued > int(kMaxQueue * rate * 4)) {
        if (++dropped % 100 == 1) rt_log("audio: %llu blocks dropped (the device is behind)", (unsigned long long)dropped);
        return;
    }
    SDL_PutAudioStreamData(stream, converted.data(), int(frames * 4));
    ++calls;
    if (playing) {
        smoothed += (q - smoothed) * 0.01;
        double e = smoothed - kTarget;
        double limit = std::fabs(e) > 0.01 ? 0.02 : 0.005;
        double s = std::clamp(1 + 0.25 * e, 1 - limit, 1 + limit);
        speed = float(s);
        SDL_SetAudioStreamFrequencyRatio(stream, speed);
        if (dbg && calls % 1000 == 0)
            rt_log("audio: queue %.1f ms (smoothed %.1f), speed %.4f", q * 1000, smoothed * 1000, s);
    } else if (double(frames) / rate + q >= kTarget) {
        SDL_ResumeAudioStreamDevice(stream);
        playing = true;
        smoothed = kTarget;
    }
}

AudioStats audio_stats() {
    return AudioStats{underruns, dropped,   playing,   smoothed,  speed,       stream_rate,
                      blocks,    frames_in, last_rate, short_periods.load(std::memory_order_relaxed), last_queued};
}
