// An X server of our own (Xvfb) for tests that send real key presses to a
// real window with xdotool.
#pragma once

#include <fcntl.h>
#include <poll.h>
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

// An X server of our own on a free display, ended with the test. Xvfb picks
// the display itself (-displayfd) and names it once it takes connections, so
// tests at once, here or in another checkout's run, never race for a number.
class Xserver {
public:
    Xserver() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {kXvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 0, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid, kXvfb, &fa, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        reader = fds[0];
    }
    ~Xserver() {
        if (reader >= 0) close(reader);
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    // Waits (a bounded time) for the server to name its display.
    bool ready() {
        if (!display.empty()) return true;
        if (pid <= 0 || reader < 0) return false;
        std::string number;
        for (int i = 0; i < 300; ++i) {
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            const ssize_t n = read(reader, &c, 1);
            if (n <= 0) return false;  // the server ended without a display
            if (c == '\n') break;
            number += c;
        }
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    std::string display;
    pid_t pid = 0;

private:
    int reader = -1;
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
