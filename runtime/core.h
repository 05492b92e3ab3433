// The recompiled-code host: the game module, address lookup, hooks, symbols,
// game layers and reporting.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "runtime/ppc_contract.h"

// The game module's record; set once by ppc_module_load.
extern const PPCModule* g_ppc_module;

bool ppc_module_load(const char* path);
// Makes a module record the current one (ppc_module_load does this with the loaded one).
void ppc_module_set(const PPCModule* module);
PPCFunc ppc_lookup(uint32_t address);

// Relocatable modules linked by the guest at run time (none unless the game
// module lists some). rso_install hooks the loader; rso_virtual maps a linked
// address to its recompiled one (0 outside every linked module);
// rso_module_at finds the module whose recompiled range holds an address.
void rso_install();
uint32_t rso_virtual(uint32_t address);
const PPCRsoEntry* rso_module_at(uint32_t address);
void hle_RSOLinkListFixed(PPCContext& ctx);
void hle_RSOUnLinkList(PPCContext& ctx);

// Symbols, filled from symbols.tsv during option parsing and only read afterwards.
struct RtSymbol {
    uint32_t size;
    std::string name;
};
extern std::map<uint32_t, RtSymbol> g_names;

// A line of text in a fixed buffer, for reports that must not allocate (the
// fault handler may interrupt the allocator). Text beyond the buffer is dropped.
struct RtLine {
    char text[512];
    size_t length = 0;
    RtLine& str(const char* s);
    // Hexadecimal with at least min_digits digits (upper case unless lower).
    RtLine& hex(uint64_t value, int min_digits, bool lower = false);
    RtLine& dec(uint64_t value);
};

void rt_load_symbols(const char* path);
std::string rt_name(uint32_t address);
void rt_name_append(uint32_t address, RtLine& line);  // allocates nothing
void rt_backtrace(const PPCContext& ctx, FILE* out, int limit);
// The same backtrace, each line (with its newline) handed to emit; allocates nothing.
void rt_backtrace_each(const PPCContext& ctx, int limit, void (*emit)(const RtLine& line, void* arg), void* arg);

// A path as the host should open it: "." and ".." resolved in the text, so that
// "disc/../x" is the disc folder's sibling even when the folder is a link.
// Messages keep showing the path as it was formed.
std::string rt_host_path(const std::string& path);

// The whole file; false (and out empty) when it cannot be opened or read.
bool rt_read_file(const std::string& path, std::vector<uint8_t>& out);

// A text file the player edits, whole. A UTF-8 byte-order mark at its start
// (Windows editors write one) is no part of its first line. False (and out
// empty) when it cannot be opened or read, as with a folder.
bool rt_read_text(const std::string& path, std::string& out);
// The length of the byte-order mark the text starts with: 3 or 0.
size_t rt_text_bom(std::string_view text);
// The leading plain decimal number of the text (sign, digits, point,
// exponent) after white space; 0 when the text starts with none or the number
// is too large for a double. Hexadecimal, inf and nan are not numbers here.
double rt_read_decimal(std::string_view text);
// The text without the white space at its ends.
std::string_view rt_trim(std::string_view text);

// One line on standard error.
void rt_log(const char* format, ...) PF_PRINTF_FORMAT(1, 2);
// rt_log the first time only: logged remembers it (one flag per warning, any thread).
void rt_log_once(std::atomic<bool>& logged, const char* format, ...) PF_PRINTF_FORMAT(2, 3);
// "tovrik: " and the message, a guest backtrace of t_ppc, exit code 1 at once.
[[noreturn]] void rt_die(const char* format, ...) PF_PRINTF_FORMAT(1, 2);
// rt_die for the fault handler: plain writes, no allocation, no stdio.
[[noreturn]] void rt_die_line(const RtLine& message);

// The game's console output: length bytes at a guest address (the uncached
// mirror folds onto the cached view) to standard output, then a flush.
void rt_write_guest_text(uint32_t address, uint32_t length);

// The context now running guest code on this host thread; null elsewhere.
extern thread_local PPCContext* t_ppc;

// A game layer: a small set of hooks for one particular game, declared as one
// static RtGameLayer object so that it registers during static initialisation.
class RtGameLayer {
public:
    RtGameLayer(const char* name, void (*install)());
};
void rt_game_install();
