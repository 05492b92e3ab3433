// Shared by the shader generator's files: the formatted append and the parts
// each side contributes. Internal to gx_shader_*.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Appends one formatted expansion of at most 1023 characters.
void shader_append(std::string& s, const char* format, ...) PF_PRINTF_FORMAT(2, 3);

void vertex_shader(const uint32_t* xf, uint8_t mask, std::string& vs);
void fragment_shader(const uint32_t* bp, std::string& fs);

// TEV pieces of the fragment text.
// The swizzle of swap table t: "." and four of r, g, b, a.
std::string swizzle(const uint32_t* bp, uint32_t table);
// The konst colour and alpha texts of stage k.
std::string kcolor(const uint32_t* bp, uint32_t k);
std::string kalpha(const uint32_t* bp, uint32_t k);
// Alpha-test comparison c (0..7) of fin.a against ref.
std::string acmp(uint32_t c, const char* ref);
// One combiner, writing `name` from the operands ta, tb, tc, td.
void combiner(std::string& s, uint32_t env, bool is_alpha, const char* name);
