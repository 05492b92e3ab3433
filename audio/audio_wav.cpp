// The WAV dump of everything the audio DMA played (TOVRIK_AUDIODUMP). The
// header is rewritten each second and at exit, so the file stays readable.
#include <cstdio>
#include <mutex>

#include "audio/audio.h"
#include "platform/platform.h"

namespace {

// Blocks come on the clock thread under g_hw; the exit routine closes the file
// on whichever thread ends the process, without g_hw (that thread may be one
// another thread holding g_hw waits for). So the dump has a lock of its own.
std::mutex dump_lock;
FILE* dump = nullptr;
uint32_t dump_rate = 0, dump_bytes = 0;
// A fault inside an append ends the process on that thread: its exit routine
// must not wait for the lock the thread holds.
thread_local bool t_appending = false;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> 8 * i);
}

void write_header(uint32_t rate, uint32_t bytes) {
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                     0,   0,   0,   0,   0, 0, 0, 0, 4,   0,   16,  0,   'd', 'a', 't', 'a'};
    put32(h + 4, bytes + 36);
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put32(h + 40, bytes);
    // Appending must resume where it stopped; the first call starts at 0 and so leaves the
    // position at 44, just past the header.
    long at = std::ftell(dump);
    std::fseek(dump, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, dump);
    std::fseek(dump, at < long(sizeof h) ? long(sizeof h) : at, SEEK_SET);
}

void append_locked(const int16_t* samples, uint32_t frames, uint32_t rate) {
    if (!dump) return;
    if (dump_rate == 0) dump_rate = rate;
    uint32_t bytes = frames * 4;
    uint32_t seconds = dump_bytes / (dump_rate * 4);
    std::fwrite(samples, 1, bytes, dump);  // host order is little-endian, as the file's
    dump_bytes += bytes;
    if (dump_bytes / (dump_rate * 4) != seconds) {
        write_header(dump_rate, dump_bytes);
        std::fflush(dump);
    }
}

}  // namespace

bool audio_dump_open(const std::string& path) {
    std::lock_guard lock(dump_lock);
    if (dump) std::fclose(dump);
    dump = std::fopen(path.c_str(), "wb");
    if (!dump) return false;
    dump_rate = dump_bytes = 0;
    write_header(32000, 0);
    static const bool at_exit = (pf_at_exit(audio_dump_close), true);
    (void)at_exit;
    return true;
}

void audio_dump_append(const int16_t* samples, uint32_t frames, uint32_t rate) {
    t_appending = true;
    {
        std::lock_guard lock(dump_lock);
        append_locked(samples, frames, rate);
    }
    t_appending = false;
}

// Blocks that come after this are left out.
void audio_dump_close() {
    if (t_appending) return;
    std::lock_guard lock(dump_lock);
    if (!dump) return;
    write_header(dump_rate, dump_bytes);
    std::fclose(dump);
    dump = nullptr;
}
