// The bounded hand-over between the game thread and the render thread.
#include "frontend/video_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "frontend/video.h"
#include "platform/platform.h"

namespace {

constexpr size_t k_max_chunks = 256;
constexpr size_t k_max_spare = 16;
constexpr size_t k_reserve = 0x200000;
// Of the buffers grown past this (a long display list, records held while the
// queue was full) one is kept as a spare: sixteen could hold gigabytes, and one
// is enough for such chunks to stop growing new buffers while they keep coming.
constexpr size_t k_large_capacity = size_t(16) << 20;

std::mutex qmx;
std::condition_variable q_space;
std::deque<Chunk> q;
int32_t q_frames = 0;
std::vector<RecordBuffer> spare;

// Callers hold qmx. The test comes before the new chunk's frames are added, so the limit can be
// overshot: at a limit of 2 with one frame queued, a chunk of three is accepted and makes four.
bool room() { return q_frames < video_options().frames_ahead && q.size() < k_max_chunks; }

bool keep_as_spare(const RecordBuffer& b) {
    if (spare.size() >= k_max_spare) return false;
    if (b.capacity() <= k_large_capacity) return true;
    return std::none_of(spare.begin(), spare.end(),
                        [](const RecordBuffer& s) { return s.capacity() > k_large_capacity; });
}

}  // namespace

bool video_submit(RecordBuffer& buffer, int32_t frames, int wait_ms) {
    const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
    {
        std::unique_lock<std::mutex> lock(qmx);
        if (!room()) {
            if (wait_ms < 0) {
                q_space.wait(lock, room);
            } else {
                q_space.wait_for(lock, std::chrono::milliseconds(wait_ms), room);
            }
        }
        // Only a timed wait gets here without room. The buffer still holds its records then, so
        // the caller can offer it again.
        if (!room()) {
            if (g_vperf_on) g_vperf[VPERF_WAITING] += pf_now_ns() - start;
            return false;
        }
        Chunk c;
        c.buffer.swap(buffer);
        c.frames = frames;
        q.push_back(std::move(c));
        q_frames += frames;
        if (!spare.empty()) {
            buffer.swap(spare.back());
            spare.pop_back();
        } else {
            buffer.reserve(k_reserve);
        }
    }
    video_wake();
    if (g_vperf_on) g_vperf[VPERF_WAITING] += pf_now_ns() - start;
    return true;
}

void video_request_read_back(ChunkKind kind, uint32_t address, void* request) {
    {
        std::lock_guard<std::mutex> lock(qmx);
        Chunk c;
        c.kind = kind;
        c.address = address;
        c.request = request;
        q.push_back(std::move(c));
    }
    video_wake();
}

bool video_take_chunk(Chunk& chunk) {
    std::lock_guard<std::mutex> lock(qmx);
    if (q.empty()) return false;
    // q_frames is left as it is: a chunk's frames count until video_chunk_done, which keeps the
    // one being executed inside the limit.
    chunk = std::move(q.front());
    q.pop_front();
    return true;
}

void video_chunk_done(Chunk& chunk) {
    {
        std::lock_guard<std::mutex> lock(qmx);
        q_frames -= chunk.frames;
        chunk.frames = 0;
        if (keep_as_spare(chunk.buffer)) {
            chunk.buffer.clear();
            spare.push_back(std::move(chunk.buffer));
        }
    }
    chunk.buffer = {};  // a buffer not kept is freed outside the lock
    q_space.notify_all();
}

int32_t video_queued_frames() {
    std::lock_guard<std::mutex> lock(qmx);
    return q_frames;
}

size_t video_queued_chunks() {
    std::lock_guard<std::mutex> lock(qmx);
    return q.size();
}
