// The record queue between the game side and the render thread: finished
// record buffers and read-back requests, in order, with the back-pressure that
// keeps the game at most a few frames ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// An allocator whose plain growth leaves bytes as they are: the record buffer
// grows by whole vertex arrays that decoding writes at once, and zero-filling
// them first would cost a second pass over the memory.
template <class T>
struct NoFillAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoFillAllocator<U>;
    };
    NoFillAllocator() = default;
    template <class U>
    NoFillAllocator(const NoFillAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// Render records on their way to the renderer.
using RecordBuffer = std::vector<uint8_t, NoFillAllocator<uint8_t>>;

enum ChunkKind : uint8_t { CHUNK_RECORDS = 0, CHUNK_READ_BACK = 1 };

struct Chunk {
    RecordBuffer buffer;
    int32_t frames = 0;
    uint8_t kind = CHUNK_RECORDS;
    uint32_t address = 0;  // read-back: 0 the frame buffer, else a texture copy's address
    void* request = nullptr;  // read-back: where its answer goes
};

// Moves buffer into the queue when fewer than the frames-ahead limit of frames
// and fewer than 256 chunks are queued, waiting up to wait_ms (for ever when
// negative). On success buffer is replaced by an empty one with room reserved.
bool video_submit(RecordBuffer& buffer, int32_t frames, int wait_ms);

// Appends a read-back request; requests never wait for room.
void video_request_read_back(uint32_t address, void* request = nullptr);

// Render thread: takes the oldest chunk, if any.
bool video_take_chunk(Chunk& chunk);
// Render thread: a record chunk has been executed; its frames no longer count
// and its buffer is kept for reuse.
void video_chunk_done(Chunk& chunk);

// Frames queued or in execution, and chunks queued (for tests and the profiler).
int32_t video_queued_frames();
size_t video_queued_chunks();
