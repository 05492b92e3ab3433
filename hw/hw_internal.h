// Shared by the hardware files only.
#pragma once

#include <cstdint>

// The processor-interface registers (offset within 0xCC003000), under g_hw.
uint32_t pi_read(uint32_t offset, int width);
void pi_write(uint32_t offset, uint32_t value, int width);
// The interrupt cause word, computed from the devices' state.
uint32_t pi_cause();

// The Hollywood registers (offset below 0x400 on the 0xCD00 page), under g_hw.
uint32_t hollywood_read(uint32_t address, uint32_t offset, int width);
void hollywood_write(uint32_t address, uint32_t offset, uint32_t value, int width);
