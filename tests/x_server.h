// An X server of our own (Xvfb) for tests that send real key presses to a
// real window with xdotool: the machine's own programs on both hosts (under
// Wine too, whose windows are X windows of the server DISPLAY names).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

const char* const kXdotool = "/usr/bin/xdotool";

// Whether the machine has Xvfb and xdotool (and, where the tests share an X
// server, whether there is one).
inline bool x_tools_installed() {
    const char* shared = test_shared_x_display();
    if (shared && !*shared) return false;
    try {
        return run_unix_program("/bin/sh", {"-c", "command -v Xvfb && command -v xdotool"}).exit_code == 0;
    } catch (const std::exception&) {
        return false;  // no Unix programs to start
    }
}

// The X server a test presses keys on. An X server of its own on a free display,
// ended with the test, so that each test has a focus of its own; or, where the
// tests share one, that server. Xvfb picks the display itself (-displayfd) and
// names it once it takes connections, so tests at once, here or in another
// checkout's run, never race for a number. A shell starts it in the
// background and says its process id; the number lands in a file of the
// test's folder.
class Xserver {
public:
    explicit Xserver(const std::string& dir) : file_(dir + "/x_display") {
        if (const char* shared = test_shared_x_display()) {
            display = shared;
            return;
        }
        RunResult r = run_unix_program(
            "/bin/sh", {"-c",
                        "Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>\"$0\" </dev/null >/dev/null "
                        "2>&1 & echo $!",
                        file_});
        if (r.exit_code == 0) pid_ = r.out.substr(0, r.out.find('\n'));
    }
    ~Xserver() {
        if (!pid_.empty()) run_unix_program("/bin/kill", {pid_});
    }
    // Waits (a bounded time) for the server to name its display.
    bool ready() {
        if (!display.empty()) return true;
        if (pid_.empty()) return false;
        for (int i = 0; i < 300; ++i) {
            const std::string number = read_file(file_);
            if (!number.empty() && number.back() == '\n') {
                char name[16];
                std::snprintf(name, sizeof name, ":%d", std::atoi(number.c_str()));
                display = name;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The environment of a program whose windows open on this server.
    std::vector<std::string> env() const {
        return {"DISPLAY=" + display, std::string("SDL_VIDEO_DRIVER=") + test_x_video_driver()};
    }
    // xdotool on this server.
    RunResult xdotool(const std::vector<std::string>& args, double timeout_s) const {
        return run_unix_program(kXdotool, args, {"DISPLAY=" + display}, timeout_s);
    }
    std::string display;

private:
    std::string file_, pid_;
};

// The id of the first window whose name matches the pattern, once there is one
// (xdotool's search); empty when `over` turns true first.
inline std::string x_find_window(const Xserver& x, const char* pattern, const std::atomic<bool>& over) {
    std::string window;
    while (window.empty() && !over.load()) {
        RunResult found = x.xdotool({"search", "--name", pattern}, 10);
        window = found.out.substr(0, found.out.find('\n'));
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return window;
}
