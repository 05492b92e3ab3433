// Console hardware: the memory-mapped register dispatch.
#pragma once

#include <cstdint>
#include <mutex>

// Guards all emulated device state; recursive because handlers re-enter the dispatch.
extern std::recursive_mutex g_hw;

// --mmio-log: log each (address, access kind, width class) once.
extern bool g_mmio_log;

template <class F>
void hw_run_locked(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(g_hw);
    f();
}
