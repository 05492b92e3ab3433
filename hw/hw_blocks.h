// The device blocks behind the register dispatch.
#pragma once

#include <cstdint>

// Video interface: offset within the 0xCC002000 block, 16-bit registers (the
// dispatch splits and merges other widths). Callers hold g_hw.
uint16_t vi_read(uint32_t offset);
void vi_write(uint32_t offset, uint16_t value);
// A display interrupt is both enabled and raised.
bool vi_interrupt_pending();
// Start-up: the beam starts its first field now.
void vi_init();
// The time base at the last retrace; the beam position counts from it. Under
// g_hw. Tests move it back to place the beam.
extern uint64_t vi_frame_tb;

// Disc interface (GameCube titles): offset within 0xCD006000, whole 32-bit
// registers whatever the access width. Callers hold g_hw.
uint32_t di_read(uint32_t offset);
void di_write(uint32_t offset, uint32_t value);
// Completes the command in flight when it is due; returns the monotonic ns at
// which the interface next needs service.
int64_t di_tick();
// An enabled interrupt of the interface is raised.
bool di_interrupt_pending();

// External bus (EXI): offset = address - 0xCD006800, whole 32-bit registers
// whatever the access width. Callers hold g_hw.
uint32_t exi_read(uint32_t offset);
void exi_write(uint32_t offset, uint32_t value);
// One byte exchanged with a device of a channel; 0xFF from an absent device.
uint8_t exi_byte(int channel, int device, uint8_t out);
// Start-up: every register zero, nothing in flight, SRAM at its defaults.
void exi_init();
// Completes a card DMA that is due and takes the card's interrupt into
// channel 0's status; true when an enabled EXI interrupt is raised.
bool exi_interrupt_pending();
// The clock thread's service: the monotonic ns at which the bus next needs it.
int64_t exi_tick();

// The boot-ROM chip (channel 0, device 1): ROM, clock, SRAM and UART.
uint8_t ipl_byte(uint8_t out);
void ipl_deselect();     // chip select released: the command ends
void ipl_init();         // SRAM at its defaults, no command
void ipl_set_flash_id(const uint8_t id[12]);
// The 64 SRAM bytes and the 2 MiB ROM image.
extern uint8_t g_sram[64];
constexpr uint32_t IPL_ROM_SIZE = 0x200000;
extern uint8_t g_rom[IPL_ROM_SIZE];

// DSP mailbox, ARAM DMA and AI DMA: offset within 0xCC005000, 16-bit
// registers. Callers hold g_hw; every write is followed by os_raise().
uint16_t dsp_read(uint32_t offset);
void dsp_write(uint32_t offset, uint16_t value);
// An AI DMA, ARAM DMA or mail interrupt is raised together with its mask.
bool dsp_interrupt_pending();

// ARAM: 16 MiB in GameCube mode, none in Wii mode. The size is a power of
// two; addresses wrap with it.
void aram_init(uint32_t size);
uint32_t aram_size();
extern uint8_t* g_aram;
extern uint32_t g_aram_mask;
// The byte at address & (size - 1); 0 without ARAM. Used by the AX sample reader.
inline uint8_t aram_read(uint32_t address) { return g_aram ? g_aram[address & g_aram_mask] : 0; }
// Completes an ARAM DMA whose time has come; the monotonic ns it is due, or
// far when none is in flight.
int64_t aram_tick(int64_t now, int64_t far);

// Audio interface: the AI control word (0xCD006C00), the 48 kHz sample
// counter (0xCD006C08), the DMA pacing run by hw_tick, and the hook on the
// game's AI DMA interrupt handler. Under g_hw.
void ai_init();  // stopped, counters at zero, the handler's hook installed
uint32_t ai_cr_read();
void ai_cr_write(uint32_t value);
uint32_t ai_samples();
int64_t ai_tick();
void ai_dma_block();

// Serial interface: offset within 0xCD006400, whole 32-bit registers whatever
// the access width. Callers hold g_hw.
uint32_t si_read(uint32_t offset);
void si_write(uint32_t offset, uint32_t value);
// The controller response of a port: the two words a GameCube pad returns.
void si_pad_state(int port, uint32_t& word0, uint32_t& word1);
// The poll at each video field; true when the interface's interrupt is raised.
bool si_retrace_poll();
bool si_interrupt_pending();
// All registers back to zero (tests).
void si_reset();
