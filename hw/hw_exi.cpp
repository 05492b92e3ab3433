// The external bus: three channels of status, DMA address, length, control
// and data registers, immediate and DMA transfers to the devices behind them,
// and the memory card's slow DMA.
#include <algorithm>
#include <cstring>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_card.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace {

// Drives three bus channels of five registers each. A status write selects a device, and a control
// write with the start bit runs transfer(), which exchanges all its bytes at once through
// exi_byte(). A card DMA still keeps its start bit set until card_dma_done, when card_service()
// completes it; other transfers complete immediately. That service runs from channel 0 register
// reads, the interrupt test and the clock thread's exi_tick(), so whichever comes first notices
// the end. Registers and DMA state are shared, so callers hold g_hw.
constexpr uint32_t kChannels = 3, kChannelBytes = 0x14;
constexpr uint32_t CSR = 0, MAR = 1, LENGTH = 2, CR = 3, DATA = 4;

constexpr uint32_t CSR_EXI_INT = 0x2, CSR_TC_INT = 0x8, CSR_EXT_INT = 0x800;
constexpr uint32_t CSR_RAISED = CSR_EXI_INT | CSR_TC_INT | CSR_EXT_INT;  // cleared by writing 1
constexpr uint32_t CSR_CS0 = 0x80, CSR_CS1 = 0x100, CSR_CS2 = 0x200, CSR_PRESENT = 0x1000;
constexpr uint32_t CR_START = 0x1, CR_DMA = 0x2;
constexpr uint32_t DIR_WRITE = 1;  // 0 read, 2 read/write

// Card DMA rates, bytes per second.
constexpr int64_t kCardWriteRate = 96000, kCardReadRate = 512000;

uint32_t exi[kChannels][5];
bool card_dma = false;
int64_t card_dma_done = 0;
bool dma_warned = false;

void complete(uint32_t c) {
    exi[c][CR] &= ~CR_START;
    exi[c][CSR] |= CSR_TC_INT;
}

// Channel 0's card DMA when its time has come, and the card's interrupt.
void card_service() {
    if (card_dma && pf_now_ns() >= card_dma_done) {
        card_dma = false;
        complete(0);
    }
    // The card holds its interrupt until command 0x89, so while it is enabled, writing 1 to the
    // status bit alone does not last: the next service sets it again.
    if (g_card && g_card->interrupt()) exi[0][CSR] |= CSR_EXI_INT;
}

int selected_device(uint32_t csr) {
    // With several select lines set the lowest wins; with none, -1 reaches exi_byte(), which
    // answers 0xFF.
    if (csr & CSR_CS0) return 0;
    if (csr & CSR_CS1) return 1;
    if (csr & CSR_CS2) return 2;
    return -1;
}

// The enabled-and-raised pairs (mask bit below its interrupt bit).
uint32_t raised(uint32_t csr) { return csr & (csr << 1) & CSR_RAISED; }

uint8_t dma_load(uint32_t a) {
    if (a >= 0xC0000000) return uint8_t(ppc_io_read(a, 1));
    if (mem_mapped(a, 1)) return g_mem[a];
    return 0;
}

void dma_store(uint32_t a, uint8_t v) {
    if (a >= 0xC0000000) ppc_io_write(a, v, 1);
    else if (mem_mapped(a, 1)) g_mem[a] = v;
}

// Slots with nothing behind them read as 0xFF and take writes without effect.
bool device_present(uint32_t c, int device) { return c == 0 && ((device == 0 && g_card) || device == 1); }

// The usual DMA, wholly in RAM: checked once rather than per byte (a DMA may
// be 64 MiB long), and nothing exchanged with an empty slot.
void dma_ram(uint32_t c, int device, uint32_t dir, uint8_t* p, uint32_t length) {
    if (!device_present(c, device)) {
        if (dir != DIR_WRITE) std::memset(p, 0xFF, length);
        return;
    }
    if (dir == DIR_WRITE)
        for (uint32_t j = 0; j < length; ++j) exi_byte(int(c), device, p[j]);
    else
        for (uint32_t j = 0; j < length; ++j) p[j] = exi_byte(int(c), device, 0);
}

void transfer(uint32_t c) {
    uint32_t* r = exi[c];
    int device = selected_device(r[CSR]);
    uint32_t dir = r[CR] >> 2 & 3;
    if (!(r[CR] & CR_DMA)) {
        // One to four bytes, top byte first. With two bytes and data 0x12345678, 0x12 and 0x34 go
        // out; on a read the replies fill the upper half and the lower half becomes zero.
        uint32_t n = (r[CR] >> 4 & 3) + 1, result = 0;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t shift = 24 - 8 * k;
            result |= uint32_t(exi_byte(int(c), device, uint8_t(r[DATA] >> shift))) << shift;
        }
        if (dir != DIR_WRITE) r[DATA] = result;
        complete(c);
        return;
    }
    uint32_t length = r[LENGTH];
    if (length) {
        uint32_t base = r[MAR];
        uint32_t last = (base + length - 1) | 0x80000000;
        if (!dma_warned && last < 0xC0000000 && !mem_mapped(base | 0x80000000, length)) {
            rt_log("exi: DMA of %u bytes at %08X reaches past RAM", length, base | 0x80000000);
            dma_warned = true;
        }
        if (mem_mapped(base | 0x80000000, length)) {
            dma_ram(c, device, dir, g_mem + (base | 0x80000000), length);
        } else {
            // Not wholly in RAM: goes byte by byte, so that a mapped part still moves; unmapped
            // bytes load as 0 and stores to them are dropped.
            for (uint32_t j = 0; j < length; ++j) {
                uint32_t a = (base + j) | 0x80000000;
                if (dir == DIR_WRITE) exi_byte(int(c), device, dma_load(a));
                else dma_store(a, exi_byte(int(c), device, 0));
            }
        }
        if (c == 0 && device == 0 && g_card) {
            int64_t rate = dir == DIR_WRITE ? kCardWriteRate : kCardReadRate;
            card_dma = true;
            // Microseconds first, then nanoseconds: 512 bytes read at 512000 per second take 1000
            // us, or 1000000 ns. The 64-bit product matters, since a length near 64 MiB times
            // 1000000 overflows 32 bits.
            card_dma_done = pf_now_ns() + int64_t(length) * 1000000 / rate * 1000;
            os_clock_due(card_dma_done);
            return;
        }
    }
    complete(c);
}

void write_csr(uint32_t c, uint32_t value) {
    uint32_t old = exi[c][CSR];
    if (c == 0) {
        if ((old & CSR_CS1) && !(value & CSR_CS1)) ipl_deselect();
        // Only a change of the line reaches the card, so rewriting the status during a command
        // does not restart it. The release is what commits an erase or program.
        if (g_card && ((old ^ value) & CSR_CS0)) g_card->select(value & CSR_CS0);
    }
    // From 0x80C, writing 0x00C gives 0x804: the transfer interrupt clears, the unwritten 0x800
    // stays, and the mask bit 0x4 takes the new value.
    exi[c][CSR] = (value & ~CSR_RAISED) | (old & ~value & CSR_RAISED);
}

}  // namespace

uint8_t exi_byte(int channel, int device, uint8_t out) {
    if (channel == 0 && device == 0) return g_card ? g_card->byte(out) : 0xFF;
    if (channel == 0 && device == 1) return ipl_byte(out);
    return 0xFF;
}

uint32_t exi_read(uint32_t offset) {
    if (offset >= kChannels * kChannelBytes) return hw_store_read(0xCD006800 + offset, 4);
    uint32_t c = offset / kChannelBytes, reg = offset % kChannelBytes / 4;
    // Lets a guest that spins on the start bit see the DMA end as soon as it is due.
    if (c == 0) card_service();
    uint32_t v = exi[c][reg];
    if (c == 0 && reg == CSR && g_card) v |= CSR_PRESENT;
    return v;
}

void exi_write(uint32_t offset, uint32_t value) {
    if (offset >= kChannels * kChannelBytes) {
        hw_store_write(0xCD006800 + offset, value, 4);
    } else {
        uint32_t c = offset / kChannelBytes;
        switch (offset % kChannelBytes) {
        case 0x0: write_csr(c, value); break;
        case 0x4: exi[c][MAR] = value & 0x1FFFFFE0; break;
        case 0x8: exi[c][LENGTH] = value & 0x03FFFFE0; break;
        case 0xC:
            // Stored first, since transfer() reads the mode, direction and immediate size from it.
            exi[c][CR] = value;
            if (value & CR_START) transfer(c);
            break;
        default: exi[c][DATA] = value; break;
        }
    }
    os_raise();
}

void exi_init() {
    for (auto& channel : exi) std::fill(std::begin(channel), std::end(channel), 0u);
    card_dma = false;
    ipl_init();
}

bool exi_interrupt_pending() {
    card_service();
    for (auto& channel : exi)
        if (raised(channel[CSR])) return true;
    return false;
}

int64_t exi_tick() {
    if (!g_card) return pf_now_ns() + kIdleNs;
    uint32_t before[kChannels];
    // Remembered so that os_raise() runs only for an interrupt this service newly raised, not on
    // every tick while one stays pending.
    for (uint32_t c = 0; c < kChannels; ++c) before[c] = raised(exi[c][CSR]);
    card_service();
    for (uint32_t c = 0; c < kChannels; ++c)
        if (raised(exi[c][CSR]) & ~before[c]) os_raise();
    int64_t next = g_card->next_event();
    if (card_dma) next = std::min(next, card_dma_done);
    return next;
}

void hw_attach_card(const std::string& path, bool japanese) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    // The image in the slot now is let go first: its lock would keep it even from this runtime.
    if (g_card && g_card->holds(path)) g_card.reset();
    auto card = std::make_unique<MemCard>(path, japanese);
    // A transfer of the old card's cannot finish on the new one.
    card_dma = false;
    g_card = std::move(card);
    ipl_set_flash_id(g_card->sram_flash_id().data());
    exi[0][CSR] |= CSR_EXT_INT;
    rt_log("card: slot A is %s", path.c_str());
}
