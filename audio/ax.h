// The AX command-list processor: the game's audio lists executed on the host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Runs the list at (mail & 0x1FFFFFFF) | 0x80000000. Under g_hw, on the guest
// thread that mailed it.
void ax_command_list(uint32_t mail);
// Loads directory + "/dsp_coef.bin"; true when the whole 4096-byte table was read.
bool ax_load_coefs(const std::string& directory);
// axtrace.txt while TOVRIK_AXTRACE asks for it, else null.
FILE* ax_trace();
