// Driving the external bus as the guest does, through the register dispatch:
// chip selects, immediate and DMA transfers. Shared by the EXI and card tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ppc_contract.h"

constexpr uint32_t EXI_BASE = 0xCD006800, EXI_CHANNEL = 0x14;
constexpr uint32_t EXI_CSR = 0x0, EXI_MAR = 0x4, EXI_LENGTH = 0x8, EXI_CR = 0xC, EXI_DATA = 0x10;
constexpr uint32_t EXI_CS_CARD = 0x80, EXI_CS_IPL = 0x100;
constexpr uint32_t EXI_READ = 0, EXI_WRITE = 1, EXI_READ_WRITE = 2;

inline uint32_t exi_reg(uint32_t channel, uint32_t reg) { return EXI_BASE + channel * EXI_CHANNEL + reg; }
inline uint32_t exi_get(uint32_t channel, uint32_t reg) { return ppc_mmio_read(exi_reg(channel, reg), 4); }
inline void exi_set(uint32_t channel, uint32_t reg, uint32_t v) { ppc_mmio_write(exi_reg(channel, reg), v, 4); }

// An immediate transfer of n bytes (1-4) from the top of `data`; returns DATA afterwards.
inline uint32_t exi_imm(uint32_t channel, uint32_t data, uint32_t n, uint32_t dir) {
    exi_set(channel, EXI_DATA, data);
    exi_set(channel, EXI_CR, 1 | dir << 2 | (n - 1) << 4);
    return exi_get(channel, EXI_DATA);
}

// Bytes out, bytes in, through 1-byte immediate read/write transfers.
inline std::vector<uint8_t> exi_bytes(uint32_t channel, const std::vector<uint8_t>& out) {
    std::vector<uint8_t> in;
    for (uint8_t b : out) in.push_back(uint8_t(exi_imm(channel, uint32_t(b) << 24, 1, EXI_READ_WRITE) >> 24));
    return in;
}

// Channel 0 with one chip select: a whole command, selected and released.
inline std::vector<uint8_t> exi_command(uint32_t cs, const std::vector<uint8_t>& out) {
    exi_set(0, EXI_CSR, cs);
    std::vector<uint8_t> in = exi_bytes(0, out);
    exi_set(0, EXI_CSR, 0);
    return in;
}
