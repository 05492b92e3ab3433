// run_program on Windows: CreateProcessW with the output on two pipes, read
// as it arrives until the program ends or its time is up. The machine's Unix
// programs under Wine: through its bridge, their output in files.
#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/fixtures/unix_bridge.h"
#include "tests/test_support.h"

namespace {

// Inheritable pipe ends reach every program started while they exist: one start at a time.
std::mutex s_start_mx;

// The name of an environment entry, compared as Windows does: without case.
std::wstring env_key(const std::wstring& entry) {
    std::wstring key = entry.substr(0, entry.find(L'=', 1));
    for (auto& c : key) c = wchar_t(std::towupper(c));
    return key;
}

// Ours, with the given entries replacing same-named ones, as a block of
// NUL-ended entries ended by one more NUL.
std::wstring environment_block(const std::vector<std::string>& env) {
    std::vector<std::wstring> extra;
    for (auto& e : env) extra.push_back(pf_win_wide(e));
    std::wstring block;
    wchar_t* ours = GetEnvironmentStringsW();
    for (const wchar_t* e = ours; e && *e; e += wcslen(e) + 1) {
        std::wstring entry = e, key = env_key(entry);
        bool replaced = false;
        for (auto& x : extra) replaced |= env_key(x) == key;
        if (!replaced) block.append(entry).push_back(L'\0');
    }
    if (ours) FreeEnvironmentStringsW(ours);
    for (auto& x : extra) block.append(x).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The signal a POSIX host reports for the same end, for an exception's status.
int signal_of(DWORD status) {
    switch (status) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_IN_PAGE_ERROR: return SIGSEGV;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION: return SIGILL;
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return SIGFPE;
        case 0xC0000409u: return SIGABRT;  // a fast fail, abort's way out
        default: return 0;
    }
}

// What the program wrote so far; false once the pipe has ended.
bool drain(HANDLE pipe, std::string& into) {
    for (;;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr)) return false;
        if (ready == 0) return true;
        char buf[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buf, ready < sizeof buf ? ready : DWORD(sizeof buf), &n, nullptr) || n == 0)
            return false;
        into.append(buf, n);
    }
}

// Standard output and error are text there: lines end in CR LF. Read back as
// text, as a POSIX host's are.
std::string text_of(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    return text;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, double timeout_s, bool stdout_closed,
                      const std::string& timeout_after, const std::string& cwd) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring line = pf_win_command_line(argv), block = environment_block(env);
    const std::wstring file = pf_win_native_path(program), folder = pf_win_native_path(cwd);

    HANDLE pipes[2] = {nullptr, nullptr};  // the read ends: standard output, error
    PROCESS_INFORMATION pi{};
    {
        std::lock_guard<std::mutex> lock(s_start_mx);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writes[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            if (!CreatePipe(&pipes[i], &writes[i], &inherit, 0)) throw std::runtime_error("pipe failed");
            SetHandleInformation(pipes[i], HANDLE_FLAG_INHERIT, 0);
        }
        HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nul;
        si.hStdOutput = stdout_closed ? nullptr : writes[0];
        si.hStdError = writes[1];
        // With no standard output, no console either: Wine gives a program started
        // with a hidden console that console's handle for the one left out.
        DWORD console = stdout_closed ? DETACHED_PROCESS : CREATE_NO_WINDOW;
        BOOL ok = CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 console | CREATE_UNICODE_ENVIRONMENT, block.data(),
                                 folder.empty() ? nullptr : folder.c_str(), &si, &pi);
        CloseHandle(nul);
        CloseHandle(writes[0]);
        CloseHandle(writes[1]);
        if (!ok) {
            CloseHandle(pipes[0]);
            CloseHandle(pipes[1]);
            throw std::runtime_error("cannot start " + program);
        }
    }
    CloseHandle(pi.hThread);

    RunResult r;
    auto after = [](double s) { return std::chrono::steady_clock::now() + std::chrono::duration<double>(s); };
    bool timing = timeout_after.empty();
    std::string awaited;
    for (char c : timeout_after) awaited += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto deadline = after(timing ? timeout_s : 120);
    bool open[2] = {true, true}, killed = false;
    std::chrono::steady_clock::time_point killed_at;
    while (open[0] || open[1]) {
        bool exited = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        for (int i = 0; i < 2; ++i)
            if (open[i]) open[i] = drain(pipes[i], i ? r.err : r.out);
        if (!timing && r.out.find(awaited) != std::string::npos) {
            timing = true;
            deadline = after(timeout_s);
        }
        auto now = std::chrono::steady_clock::now();
        if (!killed && now >= deadline) {
            // What it wrote before the kill is still read, up to the pipes' end.
            TerminateProcess(pi.hProcess, 1);
            killed = true;
            killed_at = now;
        }
        // A program it started may hold the pipes after it ended: a second's grace, as after a kill.
        if ((killed || exited) && !killed_at.time_since_epoch().count()) killed_at = now;
        if ((killed || exited) && now - killed_at > std::chrono::seconds(1)) break;
        if (open[0] || open[1]) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CloseHandle(pipes[0]);
    CloseHandle(pipes[1]);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
    CloseHandle(pi.hProcess);
    r.out = text_of(r.out);
    r.err = text_of(r.err);
    if (killed) {
        r.signal = 9;  // SIGKILL's number, as the POSIX runner reports a kill
    } else if (code >= 0xC0000000u) {
        r.signal = signal_of(code);
        r.fault = code;
    } else {
        r.exit_code = int(code);
    }
    return r;
}

// Through the bridge, with the time limit kept on the Unix side, where the
// program can be killed.
RunResult run_unix_program(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, double timeout_s) {
    static std::atomic<int> s_count{0};
    const std::filesystem::path folder = std::filesystem::path(TEST_TMP) / "unix";
    std::filesystem::create_directories(folder);
    const std::string status =
        (folder / ("status-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_count))).string();
    const int seconds = std::max(1, int(std::ceil(timeout_s)));
    std::vector<std::string> argv = bridge_shell_args(status, BridgeOutput::kTwoFiles);
    argv.insert(argv.end(), {"timeout", "-s", "KILL", std::to_string(seconds), path});
    for (const std::string& a : args) argv.push_back(bridge_unix_path(a));
    std::wstring line = pf_win_command_line(argv), block = environment_block(env);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(pf_win_wide(bridge_shell()).c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi))
        throw std::runtime_error("cannot start /bin/sh for " + path);
    // Wine gives none for a Unix process; a Windows that did would have them closed.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    RunResult r;
    const int code = bridge_wait(status, (seconds + 30) * 1000);
    r.out = read_file(status + ".out");
    r.err = read_file(status + ".err");
    std::filesystem::remove(status + ".out");
    std::filesystem::remove(status + ".err");
    if (code < 0) {
        r.err += "the shell around " + path + " wrote no exit code\n";
    } else if (code > 128) {
        r.signal = code - 128;
    } else {
        r.exit_code = code;
    }
    return r;
}

const char* test_shared_x_display() {
    const char* display = pf_getenv("DISPLAY");
    return display && *display ? display : "";
}

const char* test_x_video_driver() { return "windows"; }
