// Shared by the fuzz targets: guest memory once per process and a private
// scratch folder for the parsers that read files by path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/mem.h"

inline void fuzz_guest_memory() {
    static const bool ok = mem_init();
    if (!ok) std::abort();
}

// The whole 4 GiB window backed, and 64 KiB past its top for elements that
// straddle it. A guest read of an address that is not memory is a guest fault
// by design (the runtime ends with its report; the suites test that), so the
// targets whose input may point anywhere (vertex arrays, the command stream)
// use this instead of fuzz_guest_memory to go on past such reads.
inline void fuzz_guest_window() {
    constexpr size_t bytes = (size_t(1) << 32) + 0x10000;
    static const bool ok = [] {
        void* window = pf_vm_reserve(bytes);
        if (!window || !pf_vm_commit(window, bytes)) return false;
        g_mem = static_cast<uint8_t*>(window);
        return true;
    }();
    if (!ok) std::abort();
    // Reading an untouched page makes it resident here, and inputs read all
    // over the window: drop the pages now and then, or a long run's resident
    // size grows to gigabytes. Every input writes what it needs again.
    static unsigned inputs = 0;
    if (++inputs % 4096 == 0) madvise(g_mem, bytes, MADV_DONTNEED);
}

// One folder per process, so that parallel fuzzing jobs do not share files.
inline const std::string& fuzz_dir() {
    static const std::string dir = [] {
        // tmpfs when there is one: the fuzzer rewrites these files on every run.
        std::error_code ec;
        const std::filesystem::path root =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto p = root / ("plumbrook-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup;
    return dir;
}

inline void fuzz_write(const std::string& path, const void* data, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void fuzz_remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Reads an input front to back: big-endian numbers and byte runs, zeros once
// it runs out, so that seeds are written in the same plain order.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    size_t left() const { return size_t(end_ - p_); }
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    uint32_t u32() { return uint32_t(u16()) << 16 | u16(); }
    // Up to n bytes, fewer when the input ends first.
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, left());
        std::vector<uint8_t> out(p_, p_ + n);
        p_ += n;
        return out;
    }
    std::vector<uint8_t> rest() { return bytes(left()); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};
