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

// Where the pending request's answer goes.
std::mutex rb_mx;
std::condition_variable rb_cv;
bool rb_ready = true;
uint32_t* rb_argb = nullptr;
uint32_t* rb_z = nullptr;
uint8_t* rb_rgba = nullptr;
uint32_t rb_width = 0, rb_height = 0;

void serve_read_back(uint32_t address) {
    std::lock_guard<std::mutex> lock(rb_mx);
    if (address == 0) {
        if (g_render.efb_read) {
            g_render.efb_read(rb_argb, rb_z);
        } else {
            std::memset(rb_argb, 0, k_efb_pixels * 4);
            std::memset(rb_z, 0, k_efb_pixels * 4);
        }
    } else if (g_render.copy_read) {
        g_render.copy_read(address, rb_width, rb_height, rb_rgba);
    } else {
        std::memset(rb_rgba, 0, size_t(rb_width) * rb_height * 4);
    }
    rb_ready = true;
    rb_cv.notify_all();
}

void timed(uint32_t counter, void (*action)()) {
    if (!action) return;
    const uint64_t start = g_vperf_on ? pf_now_ns() : 0;
    action();
    if (g_vperf_on) g_vperf[counter] += pf_now_ns() - start;
}

// Queues the request and waits for its answer; the caller has filled in
// where it goes under rb_mx. The guest's interrupts keep flowing meanwhile.
void request(std::unique_lock<std::mutex>& lock, uint32_t address) {
    rb_ready = false;
    video_request_read_back(address);
    PPCContext* ctx = t_ppc;
    while (!rb_ready) {
        rb_cv.wait_for(lock, std::chrono::milliseconds(1));
        if (!rb_ready && ctx && os_pending()) {
            lock.unlock();
            ppc_poll(*ctx);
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
        if (c.kind == CHUNK_READ_BACK) {
            serve_read_back(c.address);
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
    std::unique_lock<std::mutex> lock(rb_mx);
    rb_argb = argb;
    rb_z = z;
    request(lock, 0);
    return true;
}

bool video_copy_read(uint32_t address, uint32_t width, uint32_t height, uint8_t* rgba) {
    if (!video_enabled()) return false;
    std::unique_lock<std::mutex> lock(rb_mx);
    rb_rgba = rgba;
    rb_width = width;
    rb_height = height;
    request(lock, address);
    return true;
}
