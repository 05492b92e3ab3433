// Dynamic libraries: the game module and the system's own.
#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

static thread_local std::string t_lib_error;
static thread_local unsigned long t_lib_code;

void* pf_lib_open(const char* path) {
    // No error dialog for a missing dependency: the caller reports it.
    DWORD old_mode = 0;
    SetThreadErrorMode(GetThreadErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE lib = LoadLibraryW(pf_win_native_path(path).c_str());
    DWORD code = lib ? 0 : GetLastError();
    SetThreadErrorMode(old_mode, nullptr);
    if (!lib) {
        t_lib_code = code;
        t_lib_error = pf_win_error_text(code);
    }
    return reinterpret_cast<void*>(lib);
}

void* pf_lib_symbol(void* lib, const char* name) {
    FARPROC sym = GetProcAddress(static_cast<HMODULE>(lib), name);
    if (!sym) t_lib_error = pf_win_error_text(GetLastError());
    return reinterpret_cast<void*>(sym);
}

std::string pf_lib_error() { return t_lib_error; }

unsigned long pf_lib_error_code() { return t_lib_code; }
