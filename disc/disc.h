// The extracted disc folder (sys/ and files/) served as one byte-addressable
// disc, and the boot that loads its executable and fills low memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A range of disc offsets backed by one host file, whose byte 0 is disc offset start.
struct Region {
    uint64_t start;
    uint64_t size;
    std::string path;
};

extern std::vector<uint8_t> g_boot;   // sys/boot.bin, whole
extern std::vector<uint8_t> g_fst;    // sys/fst.bin, whole
extern int g_shift;                   // offsets in the header and table: 0 GameCube, 2 Wii (stored / 4)
extern std::vector<Region> g_regions; // sorted by start after disc_open

// Set by boot_disc; selects GameCube or Wii behaviour of the hardware and audio.
extern bool g_gamecube;

// Rebuilds the layout; may run more than once. False when sys/boot.bin is
// shorter than 0x440 bytes or sys/fst.bin shorter than 12.
bool disc_open(const std::string& folder);
bool disc_is_gamecube();
// Fills all of [buffer, buffer + length); gaps and unreadable files read as zeros.
// Callers hold g_hw, so calls never overlap.
void disc_read(uint64_t offset, void* buffer, uint64_t length);
const std::vector<uint8_t>& disc_boot();
const std::vector<uint8_t>& disc_fst();
size_t disc_regions();

// Loads sys/main.dol, places the table and header information, writes the
// low-memory words for a GameCube or Wii console. Returns the entry address.
// eurgb60: the console is set to 60 Hz in a PAL region.
uint32_t boot_disc(const std::string& folder, bool eurgb60);
