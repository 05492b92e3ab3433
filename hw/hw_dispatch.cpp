// The entry point for every guest access to the hardware window
// 0xCC000000-0xCDFFFFFF: address decoding, the lock and the access log.
#include <set>

#include "hw/hw.h"
#include "runtime/core.h"

std::recursive_mutex g_hw;
bool g_mmio_log = false;

namespace {

// Keys already logged, under g_hw.
std::set<uint64_t> g_seen;

// Where an access goes. The device blocks join this list as they are modelled.
enum class HwBlock {
    store,
    gather,  // the write-gather pipe; reads of it see the register store
};

struct HwRoute {
    HwBlock block;
    uint32_t address;  // after the mirror rewrites
};

HwRoute hw_route(uint32_t address) {
    for (;;) {
        if ((address & 0xFFFF0000) == 0xCC000000) {
            uint32_t block = address >> 12 & 0xF;
            // The serial, disc and external-bus registers live on the 0xCD00 page.
            if (block == 6) {
                address = 0xCD000000 | (address & 0xFFFF);
                continue;
            }
            if (block == 8) return {HwBlock::gather, address};
            return {HwBlock::store, address};
        }
        if ((address >> 16 & 0xFF) == 0x80) {
            address = 0xCD000000 | (address & 0xFFFF);
            continue;
        }
        // The Wii register page, decoded by the low 16 bits; the store bank
        // still follows bit 24 of the address as given.
        return {HwBlock::store, address};
    }
}

int hw_width(int width) { return width == 1 || width == 2 ? width : 4; }

void log_access(char kind, uint32_t address, int width, uint32_t value) {
    uint64_t key = (uint64_t(address) << 8) + uint64_t(kind) * 2 + (width == 4 ? 1 : 0);
    if (!g_seen.insert(key).second) return;
    std::string name = t_ppc ? rt_name(t_ppc->lr) : std::string();
    rt_log("mmio %c%d %08X = %08X   %s", kind, width * 8, address, value, name.c_str());
}

}  // namespace

uint32_t ppc_mmio_read(uint32_t address, int width) {
    width = hw_width(width);
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    HwRoute route = hw_route(address);
    uint32_t value = 0;
    switch (route.block) {
    case HwBlock::store:
    case HwBlock::gather: value = hw_store_read(route.address, width); break;
    }
    if (g_mmio_log) log_access('R', address, width, value);
    return value;
}

void ppc_mmio_write(uint32_t address, uint32_t value, int width) {
    width = hw_width(width);
    HwRoute route = hw_route(address);
    if (route.block == HwBlock::gather) {
        hw_gather_write(value, width);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    if (g_mmio_log) log_access('W', address, width, value);
    switch (route.block) {
    case HwBlock::store: hw_store_write(route.address, value, width); break;
    case HwBlock::gather: break;
    }
}
