// The game-side pipeline's state, shared by the gx files. Everything here is
// touched only under g_hw, except trace_next.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <map>
#include <vector>

#include "gx/gx_reg_names.h"
#include "gx/gx_vertex.h"
#include "runtime/ppc_contract.h"

// Indices into GxState::st, in the order the report prints them.
enum GxStat { ST_COMMANDS, ST_DRAWS, ST_VERTICES, ST_LISTS, ST_COPIES, ST_FRAMES, ST_DRAW_DONE,
              ST_TEX_UPLOADS, ST_PEEKS, ST_READBACKS, ST_COUNT };

struct GxBurst {
    uint32_t address;
    uint8_t data[32];
};

// A texture copy out of the frame buffer, as registered at its destination address.
struct GxCopy {
    uint64_t size = 0, hash = 0;
    uint32_t format = 0, width = 0, height = 0;
};

struct GxState {
    uint32_t cp[256] = {};
    uint32_t xf[0x1058] = {};
    uint32_t bp[256] = {};
    uint32_t bp_mask = 0xFFFFFF;
    uint16_t cp_reg16[64] = {};
    uint16_t pe_ctrl = 0;
    uint16_t pe_token = 0;
    uint32_t pi_base = 0, pi_end = 0, pi_wptr = 0;
    std::vector<uint8_t> stream;
    std::vector<GxBurst> held;
    std::vector<uint8_t> tmem;  // 1 MiB once gx_init has run
    bool desync = false;
    bool video = false;
    uint8_t tex_dirty = 0xFF;
    uint32_t tex_gen = 1;
    std::map<uint32_t, GxCopy> copies;
    uint64_t st[ST_COUNT] = {};
    // Vertex formats as last built from cp; a CP load makes them all stale.
    VtxFmt vtx_fmt[8];
    uint8_t vtx_fmt_valid = 0;
};

extern GxState g_gx;
extern std::atomic<bool> g_gx_trace_next;

// CP control register bits (cp_reg16 offset 0x02).
constexpr uint16_t CR_READ = 0x01, CR_BREAK = 0x02, CR_OVERFLOW = 0x04, CR_UNDERFLOW = 0x08,
                   CR_LINK = 0x10, CR_BREAK_IRQ = 0x20;

uint16_t gx_cp16(uint32_t offset);
uint32_t gx_breakpoint();
uint32_t gx_hi_watermark();
uint32_t gx_lo_watermark();
uint32_t gx_held_bytes();
uint32_t gx_read_address();
bool gx_at_breakpoint(uint32_t address);


// [a, a + n) lies in MEM1 or MEM2 (physical addresses).
bool gx_in_memory(uint64_t a, uint64_t n);
// Host view of a physical address, through the cached mirror; check gx_in_memory first.
inline uint8_t* gx_guest(uint32_t physical) { return g_mem + 0x80000000u + physical; }

// Parses what stream holds; an incomplete command stays for the next burst.
void gx_parse_loop();
// Releases held bursts up to the breakpoint.
void gx_run_held();
// One BP register load (opcode 0x61).
void gx_bp_write(uint8_t reg, uint32_t value);
// Marks an interrupt pending so that gx_irq is looked at.
void gx_nudge();

// The open trace file for the current frame, or null.
std::FILE* gx_trace_file();
// Logs "gx: <message> <value>" the first time the pair is seen.
void gx_warn_once(const char* message, uint32_t value);
// Forgets the pairs seen (gx_init).
void gx_warn_reset();
