// The entry point for every guest access to the hardware window
// 0xCC000000-0xCDFFFFFF: address decoding, width rules, the lock and the access log.
#include <set>

#include "disc/disc.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "runtime/core.h"
#include "runtime/mem.h"

// Turns each hardware access into a call on one device block. hw_route() maps the address to a
// block and offset; ppc_mmio_read() and ppc_mmio_write() then switch on the block with g_hw held,
// adapting the width for blocks handled as 16-bit registers. Addresses that belong to no block use
// the plain register store. Two write paths differ: gather writes skip the lock and the log, and
// command processor writes are followed by a submission after the locked part. The lock is
// recursive, so a handler may re-enter the dispatch on its own thread.
std::recursive_mutex g_hw;
bool g_mmio_log = false;

namespace {

// Keys already logged, under g_hw.
std::set<uint64_t> g_seen;

// Where an access goes. Blocks not modelled yet read and write the register store.
enum class HwBlock { store, gather, cp, pe, vi, pi, dsp, hollywood, di, si, exi, ai_cr, ai_count };

struct HwRoute {
    HwBlock block;
    uint32_t address;  // after the mirror rewrites
    uint32_t offset;   // within the block
};

// Restarts the decoding after a mirror rewrite. Both rewrites lead to the 0xCD00 page, which
// neither rewrite test matches, so the second pass returns: 0xCC006C08 becomes 0xCD006C08, the
// sample counter, and 0xCD806814 becomes 0xCD006814, bus offset 0x14.
HwRoute hw_route(uint32_t address) {
    for (;;) {
        if ((address & 0xFFFF0000) == 0xCC000000) {
            uint32_t offset = address & 0xFFF;
            switch (address >> 12 & 0xF) {
            case 0: return {HwBlock::cp, address, offset};
            case 1: return {HwBlock::pe, address, offset};
            case 2: return {HwBlock::vi, address, offset};
            case 3: return {HwBlock::pi, address, offset};
            case 5: return {HwBlock::dsp, address, offset};
            case 6:  // the serial, disc and external-bus registers live on the 0xCD00 page
                address = 0xCD000000 | (address & 0xFFFF);
                continue;
            case 8: return {HwBlock::gather, address, offset};
            default: return {HwBlock::store, address, offset};
            }
        }
        if ((address >> 16 & 0xFF) == 0x80) {
            address = 0xCD000000 | (address & 0xFFFF);
            continue;
        }
        // The Wii register page, decoded by the low 16 bits; the store bank
        // still follows bit 24 of the address as given.
        uint32_t offset = address & 0xFFFF;
        if (offset < 0x400) return {HwBlock::hollywood, address, offset};
        // Without g_gamecube this range falls through to the store.
        if (offset >= 0x6000 && offset < 0x6040 && g_gamecube) return {HwBlock::di, address, offset - 0x6000};
        if (offset >= 0x6800 && offset < 0x6840) return {HwBlock::exi, address, offset - 0x6800};
        if (offset == 0x6C00) return {HwBlock::ai_cr, address, 0};
        if (offset == 0x6C08) return {HwBlock::ai_count, address, 0};
        if (offset >= 0x6400 && offset < 0x6500) return {HwBlock::si, address, offset - 0x6400};
        return {HwBlock::store, address, offset};
    }
}

// 16-bit register blocks: wider accesses split, narrower ones pick a byte.
uint32_t read16_block(uint16_t (*read)(uint32_t), uint32_t offset, int width) {
    if (width == 4) return uint32_t(read(offset)) << 16 | read(offset + 2);
    // Big-endian: of a register holding 0x1234, the even byte reads 0x12 and the odd one 0x34.
    uint16_t v = read(offset & 0xFFE);
    if (width == 2) return v;
    return (offset & 1) ? v & 0xFF : v >> 8;
}

void write16_block(uint16_t (*read)(uint32_t), void (*write)(uint32_t, uint16_t), uint32_t offset,
                   uint32_t value, int width) {
    // The high half goes first: on the DSP mailbox the write of the low half is what delivers the
    // mail.
    if (width == 4) {
        write(offset, uint16_t(value >> 16));
        write(offset + 2, uint16_t(value));
    } else if (width == 2) {
        write(offset, uint16_t(value));
    } else {
        // A byte write keeps the other half: 0xAB into 0x1234 gives 0x12AB at the odd offset and
        // 0xAB34 at the even one. The read passed in may be a variant without side effects, as the
        // DSP's is.
        uint16_t v = read(offset & 0xFFE);
        v = (offset & 1) ? uint16_t((v & 0xFF00) | (value & 0xFF)) : uint16_t((v & 0x00FF) | (value & 0xFF) << 8);
        write(offset & 0xFFE, v);
    }
}

// A byte write's read-modify-write must not take a mail off the DSP's queue.
uint16_t dsp_read_quiet(uint32_t offset) { return offset == 0x06 ? 0 : dsp_read(offset); }

void log_access(char kind, uint32_t address, int width, uint32_t value) {
    // One line per address, direction and full-word or narrower width; 16-bit and 8-bit accesses
    // share a key, and later values are not logged. 'R' or 'W' doubled plus the width bit stays
    // below 256, so it never runs into the address bits.
    uint64_t key = (uint64_t(address) << 8) + uint64_t(kind) * 2 + (width == 4 ? 1 : 0);
    if (!g_seen.insert(key).second) return;
    std::string name = t_ppc ? rt_name(t_ppc->lr) : std::string();
    rt_log("mmio %c%d %08X = %08X   %s", kind, width * 8, address, value, name.c_str());
}

void hw_write_locked(uint32_t address, const HwRoute& r, uint32_t value, int width) {
    switch (r.block) {
    case HwBlock::cp: gx_cp_write(r.offset, value, width); break;
    case HwBlock::pe: gx_pe_write(r.offset, value); break;
    case HwBlock::vi: write16_block(vi_read, vi_write, r.offset, value, width); break;
    case HwBlock::pi: pi_write(r.offset, value, width); break;
    case HwBlock::dsp: write16_block(dsp_read_quiet, dsp_write, r.offset, value, width); break;
    case HwBlock::ai_cr: ai_cr_write(value); break;
    // Reads of this address come from ai_samples(), so a value written here does not move the
    // counter.
    case HwBlock::ai_count: hw_store_write(r.address, value, width); break;
    case HwBlock::hollywood: hollywood_write(address, r.offset, value, width); break;
    case HwBlock::di: di_write(r.offset, value); break;
    case HwBlock::exi: exi_write(r.offset, value); break;
    case HwBlock::si: si_write(r.offset, value); break;
    case HwBlock::store: hw_store_write(r.address, value, width); break;
    case HwBlock::gather: break;
    }
}

}  // namespace

uint32_t ppc_mmio_read(uint32_t address, int width) {
    width = mem_io_width(width);
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    HwRoute r = hw_route(address);
    uint32_t value = 0;
    switch (r.block) {
    case HwBlock::cp: value = gx_cp_read(r.offset, width); break;
    case HwBlock::pe: value = gx_pe_read(r.offset); break;
    case HwBlock::vi: value = read16_block(vi_read, r.offset, width); break;
    case HwBlock::pi: value = pi_read(r.offset, width); break;
    case HwBlock::dsp: value = read16_block(dsp_read, r.offset, width); break;
    case HwBlock::ai_cr: value = ai_cr_read(); break;
    case HwBlock::ai_count: value = ai_samples(); break;
    case HwBlock::hollywood: value = hollywood_read(r.address, r.offset, width); break;
    case HwBlock::di: value = di_read(r.offset); break;
    case HwBlock::exi: value = exi_read(r.offset); break;
    case HwBlock::si: value = si_read(r.offset); break;
    case HwBlock::store:
    case HwBlock::gather: value = hw_store_read(r.address, width); break;
    }
    if (g_mmio_log) log_access('R', address, width, value);
    return value;
}

void ppc_mmio_write(uint32_t address, uint32_t value, int width) {
    width = mem_io_width(width);
    HwRoute r = hw_route(address);
    // Returns before the lock and the log, so hw_write_locked() never sees this block.
    if (r.block == HwBlock::gather) {
        hw_gather_write(value, width);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(g_hw);
        if (g_mmio_log) log_access('W', address, width, value);
        hw_write_locked(address, r, value, width);
    }
    // Outside the braces, so this call's own hold on g_hw has ended before the submission.
    if (r.block == HwBlock::cp) gx_submit_pending();
}
