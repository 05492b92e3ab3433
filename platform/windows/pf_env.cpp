// The environment, folders, standard error, randomness and the quick exit.
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "platform/pf_common.h"
#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

std::mutex s_env_mx;  // constant-initialized: usable before any constructor runs

// Every value handed out stays where it is: callers keep the pointer, as they
// may with getenv. Made at the first read, which may come from another file's
// global initializer before this file's have run, and never destroyed, so that
// a pointer stays good through the other globals' destructors too.
std::map<std::string, std::deque<std::string>>& env_values() {
    static auto* values = new std::map<std::string, std::deque<std::string>>;
    return *values;
}

}  // namespace

const char* pf_getenv(const char* name) {
    const std::wstring wide_name = pf_win_wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(0);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), DWORD(value.size()));
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);
    }
    std::string text = pf_win_utf8(value);
    std::lock_guard<std::mutex> lock(s_env_mx);
    std::deque<std::string>& kept = env_values()[name];
    if (kept.empty() || kept.back() != text) kept.push_back(std::move(text));
    return kept.back().c_str();
}

bool pf_setenv(const char* name, const char* value) {
    const std::wstring n = pf_win_wide(name), v = pf_win_wide(value);
    // The process's block, which programs started from here inherit, and the
    // C library's copy, which getenv reads.
    return SetEnvironmentVariableW(n.c_str(), v.c_str()) && _wputenv_s(n.c_str(), v.c_str()) == 0;
}

bool pf_unsetenv(const char* name) {
    const std::wstring n = pf_win_wide(name);
    // An empty value removes the C library's copy.
    bool ok = _wputenv_s(n.c_str(), L"") == 0;
    return (SetEnvironmentVariableW(n.c_str(), nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND) && ok;
}

bool pf_make_dirs(const std::string& path) {
    if (path.empty()) return false;
    // Each prefix that ends at a separator, then the whole path; a drive or a
    // share at the start refuses to be made and is simply passed.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/' || path[i] == '\\')
            CreateDirectoryW(pf_win_wide(path.substr(0, i)).c_str(), nullptr);
    return pf_path_kind(path) == PfPathKind::folder;
}

std::string pf_system_font_dir() {
    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string dir = pf_win_utf8(windows, n) + "/Fonts";
    for (char& c : dir)
        if (c == '\\') c = '/';
    return dir;
}

void pf_raise_file_limit() {
    // The C library's own limit on open streams; the system has none to raise.
    _setmaxstdio(2048);
}

void pf_write_err(const char* data, size_t bytes) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    while (bytes) {
        DWORD n = 0;
        if (!WriteFile(h, data, DWORD(bytes < 0x40000000 ? bytes : 0x40000000), &n, nullptr) || n == 0) return;
        data += n;
        bytes -= n;
    }
}

bool pf_random_bytes(void* out, size_t n) {
    // RtlGenRandom: in advapi32 under this name since Windows XP.
    using GenRandom = BOOLEAN(WINAPI*)(void*, ULONG);
    static const auto gen = [] {
        HMODULE lib = LoadLibraryW(L"advapi32.dll");
        return lib ? reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(lib, "SystemFunction036")))
                   : nullptr;
    }();
    if (!gen) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ULONG piece = ULONG(n < 0x10000000 ? n : 0x10000000);
        if (!gen(p, piece)) return false;
        p += piece;
        n -= piece;
    }
    return true;
}

void pf_at_exit(void (*routine)()) { g_pf_exit_routines.add(routine); }

void pf_exit_now(int code) {
    g_pf_exit_routines.run();
    // Not ExitProcess: that runs every library's detach code, which may wait on
    // a lock another thread holds.
    TerminateProcess(GetCurrentProcess(), UINT(code));
    for (;;) Sleep(INFINITE);
}
