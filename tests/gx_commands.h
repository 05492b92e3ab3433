// Graphics commands as the game writes them, and a fixture that feeds them
// through the real write-gather pipe into the command processor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_queue.h"
#include "gx/gx.h"
#include "gx/gx_state.h"
#include "hw/hw.h"
#include "runtime/ppc_contract.h"
#include "tests/test_support.h"

using Bytes = std::vector<uint8_t>;

constexpr uint32_t k_fifo = 0x01600000;      // physical FIFO ring
constexpr uint32_t k_fifo_end = k_fifo + 0x10000;
constexpr uint32_t k_data = 0x01680000;      // physical scratch for lists, arrays, textures and palettes
constexpr uint16_t k_cr_run = 0x11;          // read enable and link

inline Bytes cp_load(uint8_t reg, uint32_t v) {
    return {0x08, reg, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes bp_load(uint8_t reg, uint32_t v) { return {0x61, reg, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes xf_load(uint16_t address, const std::vector<uint32_t>& words) {
    Bytes b{0x10, 0, uint8_t(words.size() - 1), uint8_t(address >> 8), uint8_t(address)};
    for (uint32_t w : words) b.insert(b.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    return b;
}
inline Bytes call_list(uint32_t address, uint32_t size) {
    return {0x40, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
            uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
}
// A draw command header; the vertex bytes follow.
inline Bytes draw_cmd(uint8_t primitive, int format, uint16_t count) {
    return {uint8_t(primitive | format), uint8_t(count >> 8), uint8_t(count)};
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline uint32_t pi_cause() { return ppc_mmio_read(0xCC003000, 4); }
inline uint32_t wptr() { return ppc_mmio_read(0xCC003014, 4); }
inline uint16_t cp_reg(uint32_t offset) { return uint16_t(ppc_mmio_read(0xCC000000 + offset, 2)); }
inline void set_cp_reg(uint32_t offset, uint16_t v) { ppc_mmio_write(0xCC000000 + offset, v, 2); }

// The pipeline reset (renderer on or off), a FIFO ring, the command processor reading.
class GxFifo : public testing::Test {
protected:
    explicit GxFifo(bool video = false) : video_(video) {}

    void SetUp() override {
        test_guest_memory();
        ppc_wpar_write(0);
        video_configure(VideoOptions{});
        drain_queue();
        hw_run_locked([this] { gx_init(video_); });
        ppc_mmio_write(0xCC00300C, k_fifo, 4);
        ppc_mmio_write(0xCC003010, k_fifo_end, 4);
        ppc_mmio_write(0xCC003014, k_fifo, 4);
        set_cp_reg(0x02, k_cr_run);
        sent = 0;
    }
    void TearDown() override {
        ppc_wpar_write(0);
        drain_queue();
        hw_run_locked([] { gx_init(false); });
    }

    // Byte writes through the gather pipe, as the game's stores would arrive.
    void send(const Bytes& b) {
        for (uint8_t x : b) ppc_mmio_write(0xCC008000, x, 1);
        sent += b.size();
    }
    // Pads the gathered bytes with no-operations up to the next burst.
    void flush() {
        while (sent % 32) send({0x00});
    }
    uint64_t stat(GxStat s) { return g_gx.st[s]; }

    // Everything queued for the renderer, chunks released as if executed.
    static std::vector<Chunk> drain_queue() {
        std::vector<Chunk> out;
        Chunk c;
        while (video_take_chunk(c)) {
            Chunk kept;
            kept.buffer = c.buffer;
            kept.frames = c.frames;
            kept.kind = c.kind;
            kept.address = c.address;
            video_chunk_done(c);
            out.push_back(std::move(kept));
        }
        return out;
    }

    size_t sent = 0;
    bool video_;
};
