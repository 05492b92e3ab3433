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
