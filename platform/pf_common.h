// Logic both host implementations share; included by them only.
#pragma once

#include <atomic>
#include <string>

// The routines pf_exit_now runs, newest first; at most eight.
struct PfExitRoutines {
    std::atomic<int> count{0};
    void (*routines[8])() = {};
    void add(void (*routine)()) {
        int i = count.load();
        if (i < 8) {
            routines[i] = routine;
            count.store(i + 1);
        }
    }
    void run() {
        for (int i = count.exchange(0); i-- > 0;) routines[i]();
    }
};
inline PfExitRoutines g_pf_exit_routines;

// A child's output cut into lines: without "\n" and trailing "\r", and a last
// line without its line feed still counts.
struct PfLineSplitter {
    void (*on_line)(const std::string& line, void* data);
    void* data;
    std::string pending;

    void feed(const char* bytes, size_t n) {
        pending.append(bytes, n);
        size_t start = 0, nl;
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            emit(pending.substr(start, nl - start));
            start = nl + 1;
        }
        pending.erase(0, start);
    }
    void finish() {
        if (!pending.empty()) emit(pending);
        pending.clear();
    }

private:
    void emit(std::string line) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        on_line(line, data);
    }
};
