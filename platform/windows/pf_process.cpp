// The process itself, its standard streams and command line, and the programs it starts.
#include "platform/windows/pf_windows.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>

#include "platform/pf_common.h"
#include "platform/platform.h"

std::string pf_exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // With "/" like every path the layer hands back, so callers join and cut one way.
    std::string utf8 = pf_win_utf8(path);
    for (char& c : utf8)
        if (c == '\\') c = '/';
    return utf8;
}

std::vector<std::string> pf_args(int argc, char** argv) {
    // The C library's argv is in the ANSI code page: the system's own line is UTF-16.
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!wide) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        return args;
    }
    for (int i = 0; i < n; ++i) args.push_back(pf_win_utf8(wide[i], wcslen(wide[i])));
    LocalFree(wide);
    return args;
}

bool pf_stdout_attached() {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool pf_redirect_output(const std::string& path) {
    // One open for both streams: they share one file offset, so standard error's
    // lines and standard output's stay in the order they were written.
    std::fflush(stdout);
    std::fflush(stderr);
    HANDLE h = CreateFileW(pf_win_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return false;
    }
    bool ok = _dup2(fd, 1) == 0 && _dup2(fd, 2) == 0;
    if (fd != 1 && fd != 2) _close(fd);
    if (!ok) return false;
    // A stream whose handle was missing at the start was cut from its
    // descriptor for good by this C library (the game's text went nowhere):
    // it is tied to it again.
    if (_fileno(stdout) < 0) stdout->_file = 1;
    if (_fileno(stderr) < 0) stderr->_file = 2;
    // The crash report writes to the system's handle directly.
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    std::clearerr(stdout);
    std::clearerr(stderr);
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

namespace {

// One argument as the C library's parser reads it back: quoted when it holds
// a space, a tab or a quote or is empty, with backslashes doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring pf_win_command_line(const std::vector<std::string>& args) {
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += L' ';
        append_quoted(line, pf_win_wide(args[i]));
    }
    return line;
}

namespace {

// Inheritable handles reach every program started while they exist: one start at a time.
std::mutex s_start_mx;

// Starts argv[0] in cwd, with no window; `out` (when given) becomes its
// standard output and error and NUL its standard input.
HANDLE spawn(const std::vector<std::string>& args, const std::string& cwd, HANDLE out) {
    if (args.empty()) return nullptr;
    std::wstring line = pf_win_command_line(args);
    const std::wstring program = pf_win_native_path(args[0]), folder = pf_win_native_path(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (out) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul;
        si.hStdOutput = out;
        si.hStdError = out;
    }
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, out ? TRUE : FALSE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

}  // namespace

int pf_run_lines(const std::vector<std::string>& argv, const std::string& cwd,
                 void (*on_line)(const std::string& line, void* data), void* data) {
    HANDLE read_end, write_end, process;
    {
        std::lock_guard<std::mutex> lock(s_start_mx);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        process = spawn(argv, cwd, write_end);
        CloseHandle(write_end);
    }
    if (!process) {
        CloseHandle(read_end);
        return -1;
    }
    PfLineSplitter lines{on_line, data, {}};
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(read_end, buf, sizeof buf, &n, nullptr) || n == 0) break;
        lines.feed(buf, n);
    }
    CloseHandle(read_end);
    lines.finish();
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process, &code)) code = 1;
    CloseHandle(process);
    // An exception's status is no exit code of the program's.
    return code >= 0xC0000000u ? 1 : int(code);
}

bool pf_start(const std::string& program, const std::string& cwd) {
    if (pf_path_kind(program) != PfPathKind::file) return false;
    const std::wstring file = pf_win_native_path(program), folder = pf_win_native_path(cwd);
    HINSTANCE r = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, folder.empty() ? nullptr : folder.c_str(),
                                SW_SHOWNORMAL);
    return intptr_t(r) > 32;
}

PfSystem pf_system() {
    PfSystem s;
    s.name = "Windows";
    // GetVersionEx answers for the version the program declares; the kernel's own call does not.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto rtl = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (rtl && rtl(&v) == 0)
        s.release = std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + " build " +
                    std::to_string(v.dwBuildNumber);
    s.cpus = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    if (GlobalMemoryStatusEx(&m)) s.memory_mib = m.ullTotalPhys >> 20;
    return s;
}

double pf_process_cpu_seconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    // 100 ns units.
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}
