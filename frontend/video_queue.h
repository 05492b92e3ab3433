// The record queue between the game side and the render thread: finished
// record buffers and read-back requests, in order, with the back-pressure that
// keeps the game at most a few frames ahead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/record_buffer.h"

// A texture copy's read-back names the copy by its address, which may be any,
// 0 included; the frame buffer's read has a kind of its own.
enum ChunkKind : uint8_t { CHUNK_RECORDS = 0, CHUNK_READ_BACK = 1, CHUNK_EFB_READ = 2 };

struct Chunk {
    RecordBuffer buffer;
    int32_t frames = 0;
    uint8_t kind = CHUNK_RECORDS;
    uint32_t address = 0;  // CHUNK_READ_BACK: the texture copy's address
    void* request = nullptr;  // read-back: where its answer goes
};

// Moves buffer into the queue when fewer than the frames-ahead limit of frames
// and fewer than 256 chunks are queued, waiting up to wait_ms (for ever when
// negative). On success buffer is replaced by an empty one with room reserved.
bool video_submit(RecordBuffer& buffer, int32_t frames, int wait_ms);

// Appends a read-back request of kind CHUNK_READ_BACK (the copy at address) or
// CHUNK_EFB_READ; requests never wait for room.
void video_request_read_back(ChunkKind kind, uint32_t address, void* request = nullptr);

// Render thread: takes the oldest chunk, if any.
bool video_take_chunk(Chunk& chunk);
// Render thread: a record chunk has been executed; its frames no longer count
// and its buffer is kept for reuse.
void video_chunk_done(Chunk& chunk);

// Frames queued or in execution, and chunks queued (for tests and the profiler).
int32_t video_queued_frames();
size_t video_queued_chunks();
