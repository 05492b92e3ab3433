// An X server of our own (Xvfb) for tests that send real key presses to a
// real window with xdotool.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kXdotool = "/usr/bin/xdotool";

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An X server of our own on a free display, ended with the test. Tests that
// may run at once search from different display numbers down.
class Xserver {
public:
    explicit Xserver(int first = 99) {
        for (int n = first; n > 20 && display.empty(); --n) {
            const std::string number = std::to_string(n);
            std::string socket = "/tmp/.X11-unix/X", lock = "/tmp/.X";
            socket += number;
            lock += number;
            lock += "-lock";
            if (!exists(socket) && !exists(lock)) display = ":" + number;
        }
        if (display.empty()) return;
        std::vector<std::string> args = {kXvfb, display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 0, 0);
        if (posix_spawn(&pid, kXvfb, &fa, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Xserver() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    // Waits (a bounded time) for the server's socket.
    bool ready() const {
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 300 && pid > 0; ++i) {
            if (exists(socket)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string display;
    pid_t pid = 0;
};

// The id of the first window whose name matches the pattern, once there is one
// (xdotool's search); empty when `over` turns true first.
inline std::string x_find_window(const char* pattern, const std::vector<std::string>& env,
                                 const std::atomic<bool>& over) {
    std::string window;
    while (window.empty() && !over.load()) {
        RunResult found = run_program(kXdotool, {"search", "--name", pattern}, env, 10);
        window = found.out.substr(0, found.out.find('\n'));
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return window;
}
