// The graphics pipeline, game side.
#pragma once

#include <cstdint>

// Start-up, once: video says whether a renderer takes records.
void gx_init(bool video);

// One 32-byte burst from the write-gather pipe, under g_hw.
void gx_pipe_burst(const uint8_t* bytes, int length);

// Register blocks, under g_hw. PI FIFO offsets are 0x0C..0x14 of the PI block.
uint32_t gx_cp_read(uint32_t offset, int size);
void gx_cp_write(uint32_t offset, uint32_t value, int size);
uint32_t gx_pe_read(uint32_t offset);
void gx_pe_write(uint32_t offset, uint32_t value);
uint32_t gx_pi_fifo_read(uint32_t offset);
void gx_pi_fifo_write(uint32_t offset, uint32_t value);

// The processor-interface cause bits the pipeline raises (0x200, 0x400, 0x800).
uint16_t gx_irq();

// The renderer reached a draw-done; takes g_hw itself.
void gx_draw_done_reached();

// Asks for a trace of the next frame; returns the previous request.
bool gx_trace_next_frame();

// Hands finished render records to the renderer. Called at the guest's safe points.
void gx_submit_pending();

// The CPU reads the EFB window (0xC8000000..): one colour or depth pixel,
// 0 outside 640 x 528 or without a renderer. Guest threads, without g_hw.
uint32_t gx_efb_peek(uint32_t address, int size);
// Writes a texture copy at address back into guest memory in its format;
// false when there is no such copy or no renderer to read it from.
bool gx_copy_to_ram(uint32_t address);
// Forgets the last read-back (gx_init).
void gx_peek_reset();

// Writes the pipeline's statistics line to standard error.
void gx_report();
