// The shader list's line format: one program per line, the register list that
// regenerates it as "v=%X" and "b%02X=%X" / "x%02X=%X" tokens separated by
// single spaces. Pure text and the shader generator: no OpenGL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gx/gx_shader.h"

// The line of a register list (without its newline).
std::string list_line(const GxShaderReg* regs, int n);

// Parses a line into zeroed BP registers (256 words), XF memory (0x1058 words)
// and an attribute mask; false when a token does not parse.
bool list_parse(std::string_view line, uint32_t* bp, uint32_t* xf, uint8_t& mask);

// Parses a line and generates its sources; false when a token does not parse.
bool list_source(std::string_view line, std::string& vs, std::string& fs);
