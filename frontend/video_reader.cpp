// Taking chunks off the record queue on the render thread, and the read-back
// requests that travel through the same queue so that they see every record
// handed over before them.
#include "frontend/video_reader.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "runtime/ppc_contract.h"

namespace {

constexpr int k_chunks_per_turn = 16;
constexpr uint32_t k_efb_pixels = 640 * 528;

// One request and its answer. Each requester has its own, so a request made
// while another waits (an interrupt handler that peeks) cannot take its answer.
struct ReadBack {
    uint32_t* argb = nullptr;
    uint32_t* z = nullptr;
    uint8_t* rgba = nullptr;
    uint32_t width = 0, height = 0;
    bool ready = false;
};

std::mutex rb_mx;
std::condition_variable rb_cv;

void serve_read_back(const Chunk& c, ReadBack* r) {
    if (!r) return;
    std::lock_guard<std::mutex> lock(rb_mx);
    if (c.kind == CHUNK_EFB_READ) {
        if (g_render.efb_read) {
            g_render.efb_read(r->argb, r->z);
        } else {
            std::memset(r->argb, 0, k_efb_pixels * 4);
            std::memset(r->z, 0, k_efb_pixels * 4);
        }
    } else if (g_render.copy_read) {
        g_render.copy_read(c.address, r->width, r->height, r->rgba);
    } else {
        std::memset(r->rgba, 0, size_t(r->width) * r->height * 4);
    }
    r->ready = true;
    rb_cv.notify_all();
}

void timed(uint32_t counter, void (*action)()) {
    if (!action) return;
    const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
    action();
    if (g_vperf_on) g_vperf[counter] += pf_now_ns() - start;
}

// Queues the request and waits for its answer. The guest's interrupts keep
// flowing meanwhile; their handlers may make requests of their own.
void request(ReadBack& r, ChunkKind kind, uint32_t address) {
    std::unique_lock<std::mutex> lock(rb_mx);
    video_request_read_back(kind, address, &r);
    PPCContext* ctx = t_ppc;
    while (!r.ready) {
        rb_cv.wait_for(lock, std::chrono::milliseconds(1));
        if (!r.ready && ctx && os_pending()) {
            lock.unlock();
            try {
                ppc_poll(*ctx);
            } catch (...) {
                // A handler that leaves for another context unwinds through here:
                // r must outlive the render thread's answer into it.
                lock.lock();
                rb_cv.wait(lock, [&] { return r.ready; });
                throw;
            }
            lock.lock();
        }
    }
}

}  // namespace

void video_read_turn(uint32_t& last_presented) {
    bool took = false;
    for (int i = 0; i < k_chunks_per_turn; ++i) {
        Chunk c;
        if (!video_take_chunk(c)) break;
        took = true;
        if (c.kind != CHUNK_RECORDS) {
            serve_read_back(c, static_cast<ReadBack*>(c.request));
            continue;
        }
        const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
        render_execute(c.buffer.data(), c.buffer.size());
        if (g_vperf_on) g_vperf[VPERF_RENDERER] += pf_now_ns() - start;
        video_chunk_done(c);
        // Show the frame without delay once a retrace came.
        if (video_retraces() != last_presented) break;
    }
    const uint32_t now = video_retraces();
    if (now != last_presented) {
        last_presented = now;
        timed(VPERF_PRESENTING, g_render.present);
    } else if (!took) {
        video_wait_wake(5);
    }
}

bool video_efb_read(uint32_t* argb, uint32_t* z) {
    if (!video_enabled()) return false;
    ReadBack r;
    r.argb = argb;
    r.z = z;
    request(r, CHUNK_EFB_READ, 0);
    return true;
}

bool video_copy_read(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba) {
    if (!video_enabled()) return false;
    ReadBack r;
    r.rgba = rgba;
    r.width = width;
    r.height = height;
    request(r, CHUNK_READ_BACK, address);
    return true;
}
