// The console settings file SYSCONF in the emulated NAND: read, defaulted,
// given the command line's aspect and language, written back when changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wii/sysconf_options.h"

constexpr size_t SYSCONF_SIZE = 0x4000;

struct SysconfItem {
    uint8_t type;               // 1..7
    std::string name;           // 1..32 characters
    std::vector<uint8_t> data;  // the value, without its length prefix
};

// Whether the console is set to 60 Hz in a PAL region (IPL.E60); set by sysconf_prepare.
extern bool g_sysconf_eurgb60;

// The items of a SYSCONF image in file order; false for anything but a whole,
// well-formed file of SYSCONF_SIZE bytes.
bool sysconf_parse(const uint8_t* data, size_t size, std::vector<SysconfItem>& items);
// The items laid out in a zeroed image of SYSCONF_SIZE bytes; false when they do not fit.
bool sysconf_serialise(const std::vector<SysconfItem>& items, std::vector<uint8_t>& image);
std::vector<SysconfItem> sysconf_defaults();
// Sets a one-byte setting: the named item's value, or a new item at the end.
void sysconf_set_byte(std::vector<SysconfItem>& items, const char* name, uint8_t value);

// Makes sure NAND + "/shared2/sys/SYSCONF" is valid and carries the options;
// creates the folders a fresh NAND lacks. True when the console is set to 16:9.
bool sysconf_prepare(const std::string& nand_dir, const SysconfOptions& options);
