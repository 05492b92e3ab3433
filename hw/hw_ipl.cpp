// The boot-ROM chip on EXI channel 0, device 1: the ROM with its fonts, the
// real-time clock, the 64 bytes of SRAM and the UART the game logs through.
#include <cstring>
#include <string>
#include <vector>

#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"

// Answers a serial protocol one byte at a time: four command bytes give direction and address, and
// each later byte moves data at an address that advances with the cursor. ipl_cmd and ipl_cursor
// carry this between ipl_byte calls, so ipl_deselect must run before a new command can be taken.
uint8_t g_sram[64];
uint8_t g_rom[IPL_ROM_SIZE];

namespace {

constexpr uint32_t kClock = 0x800000, kSram = 0x800004, kUart = 0x800400;
constexpr size_t kUartLineMax = 4096;  // a longer line is logged in parts
constexpr uint32_t kFontJapanese = 0x1AFF00, kFontWestern = 0x1FCF00;

uint32_t ipl_cmd = 0;
int ipl_cursor = 0;
bool ipl_warned = false;  // this command already logged an address nothing answers
std::string uart_line;

void uart_flush() {
    if (!uart_line.empty()) rt_log("uart: %s", uart_line.c_str());
    uart_line.clear();
}

void uart_put(uint8_t c) {
    if (c == 0) return;
    // Either character ends a line, and uart_flush logs nothing for an empty one, so CR LF gives
    // one log entry.
    if (c == '\r' || c == '\n') {
        uart_flush();
        return;
    }
    uart_line.push_back(char(c));
    if (uart_line.size() >= kUartLineMax) uart_flush();
}

bool load_font(const std::string& path, uint32_t at) {
    std::vector<uint8_t> bytes;
    if (!rt_read_file(path, bytes)) return false;
    size_t n = std::min<size_t>(bytes.size(), IPL_ROM_SIZE - at);
    std::memcpy(g_rom + at, bytes.data(), n);
    return true;
}

}  // namespace

// Leaves g_rom alone, so fonts already loaded survive.
void ipl_init() {
    std::memset(g_sram, 0, sizeof g_sram);
    g_sram[1] = 0x2C;
    g_sram[2] = 0xFF;
    g_sram[3] = 0xD0;
    g_sram[0x13] = 0x2C;
    ipl_cmd = 0;
    ipl_cursor = 0;
    uart_line.clear();
}

void ipl_deselect() {
    ipl_cmd = 0;
    ipl_cursor = 0;
    ipl_warned = false;
}

void ipl_set_flash_id(const uint8_t id[12]) {
    uint8_t sum = 0;
    for (int i = 0; i < 12; ++i) {
        g_sram[0x14 + i] = id[i];
        sum = uint8_t(sum + id[i]);
    }
    // The complement of the 8-bit sum: bytes adding up to 0x105 keep 0x05 and store 0xFA.
    g_sram[0x3A] = uint8_t(~sum);
}

uint8_t ipl_byte(uint8_t out) {
    if (ipl_cursor < 4) {
        ipl_cmd = ipl_cmd << 8 | out;
        ++ipl_cursor;
        return 0;
    }
    // The mask drops the write flag, bit 31 of the command: 0xA0000100 is a write starting at
    // 0x800004, the first SRAM byte.
    uint32_t a = ((ipl_cmd >> 6) & 0x1FFFFFF) + uint32_t(ipl_cursor - 4);
    bool write = ipl_cmd >> 31;
    ++ipl_cursor;
    if ((a & ~3u) == kClock) {
        if (write) return 0;
        uint32_t seconds = uint32_t(pf_wall_seconds() - kEpoch2000);
        return uint8_t(seconds >> (24 - 8 * (a & 3)));
    }
    if (a >= kSram && a < kSram + sizeof g_sram) {
        if (!write) return g_sram[a - kSram];
        g_sram[a - kSram] = out;
        return 0;
    }
    // The whole 256-byte window is the UART, because the address moves on with each byte of a
    // burst.
    if ((a & ~0xFFu) == kUart) {
        if (write) uart_put(out);
        return 0;
    }
    if (a < IPL_ROM_SIZE) return write ? 0 : g_rom[a];
    if (!ipl_warned) rt_log("exi: IPL %s at %06X", write ? "write" : "read", a);
    ipl_warned = true;
    return 0;
}

bool hw_load_fonts(const std::string& directory) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    // Both loads run before the results are combined, so one missing font does not keep the other
    // out.
    bool japanese = load_font(directory + "/font_japanese.bin", kFontJapanese);
    bool western = load_font(directory + "/font_western.bin", kFontWestern);
    return japanese && western;
}
