// Shared between the Windows implementation files only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring pf_win_wide(const std::string& text);
std::string pf_win_utf8(const wchar_t* text, size_t length);
inline std::string pf_win_utf8(const std::wstring& text) { return pf_win_utf8(text.data(), text.size()); }

// A path for the calls that take only "\\" as a separator (the loader's, the shell's).
std::wstring pf_win_native_path(const std::string& path);

// An argument vector as one command line that the C library's parser reads
// back into the same arguments.
std::wstring pf_win_command_line(const std::vector<std::string>& args);

// The system's text for an error code, without the trailing line break.
std::string pf_win_error_text(DWORD code);

// Per-thread set-up for threads the platform layer starts (and the thread that
// installs the fault handler): a stack of its own for the fault handler.
void pf_win_thread_setup();
// Undoes that before a thread started by the platform layer returns.
void pf_win_thread_teardown();

// The process-wide timing requests: a 1 ms timer period and no power
// throttling of execution speed or timer resolution. Made once.
void pf_win_timing_setup();

// The stack of a thread as the system records it: [low, high) reserved, high
// its end. False when the thread cannot be asked.
bool pf_win_stack_bounds(HANDLE thread, uintptr_t* low, uintptr_t* high);

// One frame outward with the unwind tables, or, for a function without unwind
// data, by popping the return address. The caller checks that the stack
// pointer is on a stack before each step.
void pf_win_unwind_step(CONTEXT& context);
