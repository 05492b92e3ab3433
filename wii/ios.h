// The Wii system software: the inter-processor channel the title reaches IOS
// through, and the start of the IOS devices behind it.
#pragma once

#include <cstdint>
#include <string>

// Start-up for a Wii title, before the guest runs: reads ticket.bin and
// tmd.bin from the disc folder (fatal when either is short), remembers the
// NAND folder, empties its tmp folder and makes the folders a title needs.
void ios_init(const std::string& disc_dir, const std::string& nand_dir);

// The IPC registers 0xCD000000 (index 0), 0xCD000004 (1) and 0xCD000008 (2),
// 32-bit accesses only, from the hardware dispatch. Callers hold g_hw.
uint32_t ios_ipc_read(uint32_t index);
void ios_ipc_write(uint32_t index, uint32_t value);
// The interrupt flags (0xCD000030, written ones clear) and mask (0xCD000034).
uint32_t ios_irq_flags();
void ios_irq_flag_clear(uint32_t value);
uint32_t ios_irq_mask();
void ios_irq_mask_write(uint32_t value);
// The IPC cause of the processor interface: an unmasked flag is set.
inline bool ios_interrupt_pending() { return (ios_irq_flags() & ios_irq_mask()) != 0; }

// The clock thread and the interrupt test: moves the channel on and returns
// the next reply's due time (monotonic ns), INT64_MAX when none is queued.
int64_t ios_tick();
// The guest idles waiting: every queued reply is due now.
void ios_idle();

// Answers a request block with a result; the reply is offered 50 us later.
// Used by the dispatcher and by devices that parked a request.
void ios_reply(uint32_t block, int32_t result);

// Forgets every open device, queued request and reply and the register state
// (the tests and fuzz targets start each case from nothing). Callers hold g_hw.
void ios_reset();
