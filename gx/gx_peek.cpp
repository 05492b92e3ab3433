// The CPU's view of the frame buffer: single-pixel peeks answered from a whole
// read-back that stays valid until new records are made, and the write-back of
// a texture copy into guest memory in its texture format.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "frontend/video_reader.h"
#include "gx/gx.h"
#include "gx/gx_hash.h"
#include "gx/gx_record.h"
#include "gx/gx_state.h"
#include "gx/gxtex.h"
#include "hw/hw.h"

namespace {

constexpr uint32_t k_w = 640, k_h = 528;

struct Frame {
    std::vector<uint32_t> argb, z;
};

// Guards the cached read-back only, never across one: the read-back's wait
// delivers interrupts, and a handler that switches guest threads parks this
// host thread there while the thread now running may peek too.
std::mutex mx;
Frame cached;
// The record count the cached read-back was taken at. Atomic, so that the reset
// need not take mx: it runs with the hardware lock held, which a peek takes
// after mx.
std::atomic<uint64_t> read_at{~0ull};
// Buffers of finished read-backs, for the next ones: as many as read-backs
// ever ran at once, so a few at most.
std::vector<Frame> spares;

// The word at a peek address in a read-back; 0 outside the frame buffer.
uint32_t pixel(const Frame& f, uint32_t address) {
    const uint32_t x = address >> 2 & 0x3FF, y = address >> 12 & 0x3FF;
    if (x >= k_w || y >= k_h) return 0;
    return (address >> 22 & 1 ? f.z : f.argb)[y * k_w + x];
}

// Hands over every record made so far, so that a read-back sees them.
void flush_records() {
    hw_run_locked([] {
        if (!g_rec.rec.empty()) g_rec.submit_pending = true;
    });
    submit_record(false);
}

// One texel of a copy read back as RGBA; (0, 0, 0, 0) outside it.
struct Texels {
    const uint8_t* rgba;
    uint32_t w, h;
    const uint8_t* at(uint32_t x, uint32_t y) const {
        static const uint8_t none[4] = {};
        return x < w && y < h ? rgba + (size_t(y) * w + x) * 4 : none;
    }
};

// Encodes the copy into its format's tiled layout: blocks left to right, top to bottom.
void encode(uint32_t format, const Texels& t, uint8_t* out) {
    const uint32_t bw = format == GXTEX_I4 || format == GXTEX_I8 || format == GXTEX_IA4 ? 8 : 4;
    const uint32_t bh = format == GXTEX_I4 ? 8 : 4;
    size_t o = 0;
    for (uint32_t by = 0; by < t.h; by += bh) {
        for (uint32_t bx = 0; bx < t.w; bx += bw) {
            if (format == GXTEX_RGBA8) {
                for (int pass = 0; pass < 2; ++pass)
                    for (uint32_t y = 0; y < 4; ++y)
                        for (uint32_t x = 0; x < 4; ++x) {
                            const uint8_t* c = t.at(bx + x, by + y);
                            out[o++] = pass ? c[1] : c[3];
                            out[o++] = pass ? c[2] : c[0];
                        }
                continue;
            }
            for (uint32_t y = 0; y < bh; ++y) {
                for (uint32_t x = 0; x < bw; ++x) {
                    const uint8_t* c = t.at(bx + x, by + y);
                    switch (format) {
                    case GXTEX_I4:
                        if (x & 1)
                            out[o++] |= c[0] >> 4;
                        else
                            out[o] = c[0] & 0xF0;
                        break;
                    case GXTEX_I8: out[o++] = c[0]; break;
                    case GXTEX_IA4: out[o++] = uint8_t((c[3] & 0xF0) | c[0] >> 4); break;
                    case GXTEX_IA8:
                        out[o++] = c[3];
                        out[o++] = c[0];
                        break;
                    case GXTEX_RGB565: {
                        const uint16_t v = uint16_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
                        out[o++] = uint8_t(v >> 8);
                        out[o++] = uint8_t(v);
                        break;
                    }
                    default: {  // RGB5A3
                        const uint16_t v = c[3] < 224 ? uint16_t((c[3] >> 5) << 12 | (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | c[2] >> 4)
                                                      : uint16_t(0x8000 | (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
                        out[o++] = uint8_t(v >> 8);
                        out[o++] = uint8_t(v);
                        break;
                    }
                    }
                }
            }
        }
    }
}

}  // namespace

uint32_t gx_efb_peek(uint32_t address, int) {
    uint64_t total = 0;
    hw_run_locked([&] {
        ++g_gx.st[ST_PEEKS];
        total = g_rec.rec_total;
    });
    Frame own;
    {
        std::lock_guard<std::mutex> lock(mx);
        if (total == read_at) return pixel(cached, address);
        if (!spares.empty()) {
            own = std::move(spares.back());
            spares.pop_back();
        }
    }
    hw_run_locked([] { ++g_gx.st[ST_READBACKS]; });
    flush_records();
    // Each read-back fills buffers of its own, so a peek made while another
    // waits (an interrupt handler's, or another guest thread's) neither waits
    // for it nor takes its answer.
    own.argb.resize(k_w * k_h);
    own.z.resize(k_w * k_h);
    const bool read = video_efb_read(own.argb.data(), own.z.data());
    const uint32_t value = read ? pixel(own, address) : 0;
    std::lock_guard<std::mutex> lock(mx);
    if (read && (read_at == ~0ull || total >= read_at)) {
        std::swap(cached, own);
        read_at = total;
    }
    spares.push_back(std::move(own));
    return value;
}

void gx_peek_reset() { read_at = ~0ull; }

bool gx_copy_to_ram(uint32_t address) {
    GxCopy c;
    bool found = false;
    hw_run_locked([&] {
        auto it = g_gx.copies.find(address);
        if (it != g_gx.copies.end() && it->second.format <= GXTEX_RGBA8) {
            c = it->second;
            found = true;
        }
    });
    if (!found) return false;
    flush_records();
    std::vector<uint8_t> rgba(size_t(c.width) * c.height * 4);
    if (!video_copy_read(address, c.width, c.height, rgba.data())) return false;
    std::vector<uint8_t> bytes(c.size);
    encode(c.format, Texels{rgba.data(), c.width, c.height}, bytes.data());
    hw_run_locked([&] {
        if (!gx_in_memory(address, c.size)) return;
        std::memcpy(gx_guest(address), bytes.data(), bytes.size());
        auto it = g_gx.copies.find(address);
        if (it != g_gx.copies.end()) it->second.hash = gx_content_hash(bytes.data(), bytes.size());
    });
    return true;
}
