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
