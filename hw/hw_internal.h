// Shared by the hardware files only.
#pragma once

#include <cstddef>
#include <cstdint>

// A device with nothing in flight is asked again this much later (ns).
constexpr int64_t kIdleNs = 100000000;
// Seconds from 1970-01-01 to 2000-01-01, where the console's clocks start.
constexpr int64_t kEpoch2000 = 946684800;

// The processor-interface registers (offset within 0xCC003000), under g_hw.
uint32_t pi_read(uint32_t offset, int width);
void pi_write(uint32_t offset, uint32_t value, int width);
// The interrupt cause word, computed from the devices' state.
uint32_t pi_cause();

// The Hollywood registers (offset below 0x400 on the 0xCD00 page), under g_hw.
uint32_t hollywood_read(uint32_t address, uint32_t offset, int width);
void hollywood_write(uint32_t address, uint32_t offset, uint32_t value, int width);

// DSP state shared by the mailbox, the ARAM DMA and the AI DMA, under g_hw.
extern uint16_t g_dsp_cr;          // the control word, register 0x0A
extern int g_dsp_ucode;            // 0 boot ROM, 1 init code, 2 AX
extern uint64_t g_dsp_frames;      // command lists executed
extern int64_t g_dsp_list_ns;      // when the last one ran
size_t dsp_mails_queued();
extern int64_t g_aid_acked;       // the game last acknowledged the AI DMA interrupt (hw_ai.cpp)

constexpr uint16_t DSP_CR_AIDINT = 0x0008, DSP_CR_ARINT = 0x0020, DSP_CR_DSPINT = 0x0080,
                   DSP_CR_ARBUSY = 0x0200;

// The ARAM DMA registers (0x20-0x2F) and the AI DMA registers (0x30-0x3F).
uint16_t aram_reg_read(uint32_t offset);
void aram_reg_write(uint32_t offset, uint16_t value);
uint16_t ai_dma_read(uint32_t offset);   // 0x3A: blocks left; others: the store
void ai_dma_write(uint32_t offset, uint16_t value);
