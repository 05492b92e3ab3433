// The demo title's executable and symbols, laid out from demo/demo_layout.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Big-endian stores into a byte buffer that grows as needed.
void be_put32(std::vector<uint8_t>& out, size_t at, uint32_t value);
void be_put16(std::vector<uint8_t>& out, size_t at, uint16_t value);
void be_put_bytes(std::vector<uint8_t>& out, size_t at, const void* bytes, size_t n);

// sys/main.dol: one text section of placeholder instructions, the strings,
// the stage table, video timings and texture table, the thread table (inside the BSS range)
// and the BSS. The Wii disc's executable differs in its stage table alone.
std::vector<uint8_t> demo_dol_image(bool wii = false);

// The button prompts' tiled RGBA8 texels, each hashing to its content key
// (DEMO_PROMPT_ICON_KEY, DEMO_PROMPT_SKIP_KEY).
std::vector<uint8_t> demo_prompt_icon();
std::vector<uint8_t> demo_prompt_skip();

// symbols.tsv: a header line, then one line per function and data object.
std::string demo_symbols_text();
