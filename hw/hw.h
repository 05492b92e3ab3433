// Console hardware: the memory-mapped register dispatch.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Guards all emulated device state; recursive because handlers re-enter the dispatch.
extern std::recursive_mutex g_hw;

// --mmio-log: log each (address, access kind, width class) once.
extern bool g_mmio_log;

// The plain register store for registers no block models: bank 0 backs
// 0xCC00xxxx, bank 1 0xCD00xxxx (bit 24 of the address), offset = low 16 bits,
// bytes big-endian as the guest wrote them. Width 1 or 2, anything else is 4;
// an access running past the end of a bank wraps to the bank's start.
// Callers hold g_hw.
uint32_t hw_store_read(uint32_t address, int width);
void hw_store_write(uint32_t address, uint32_t value, int width);

// The write-gather pipe (0xCC008000-0xCC008FFF): appends the value's bytes,
// most significant first, and hands every complete 32-byte burst on. Runs
// without g_hw except for the burst itself, which goes to gx_pipe_burst.
void hw_gather_write(uint32_t value, int width);

// Start-up, once g_gamecube is known.
void hw_init();

// Services for the clock thread and the guest threads.
int64_t hw_vi_field_period();   // ns between video fields
void hw_vi_retrace();           // one field has passed
int64_t hw_tick();              // advance timed events; the next monotonic ns a device needs service
bool hw_external_pending();     // an unmasked external interrupt cause is set
void hw_vi_preset(bool pal);    // the boot's video timing: PAL (50 Hz) or NTSC
void hw_cpu_idle();             // the guest idles with interrupts enabled

// Start-up, after hw_init: the boot-ROM fonts from a folder (false unless
// both files opened), and the memory card in slot A (throws std::runtime_error
// with the reason when the image cannot be used, CardInUse when another
// program has it attached; the previous card stays, unless it was that image).
bool hw_load_fonts(const std::string& directory);
void hw_attach_card(const std::string& path, bool japanese);

template <class F>
void hw_run_locked(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    f();
}
