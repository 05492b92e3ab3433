// The settings file's reader and writer on arbitrary file contents: a write
// leaves CR LF after every line, and the key it wrote reads back unless an
// indented line of that key comes first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/video.h"
#include "frontend/video_ini.h"
#include "runtime/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string p = "/tmp/fuzz_ini_" + std::to_string(getpid()) + ".ini";
        VideoOptions o;
        o.ini_path = p;
        video_configure(o);
        return p;
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string before = ini_get("vsync", "-");
    ini_get("pad_z", "-");
    ini_set("vsync", "0");
    std::vector<uint8_t> bytes;
    if (!rt_read_file(path, bytes)) __builtin_trap();
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) __builtin_trap();
    if (bytes.size() < 2 || bytes[bytes.size() - 1] != '\n') __builtin_trap();
    const std::string after = ini_get("vsync", "-");
    // A key found by reads but not replaced by writes (indented) keeps its value.
    if (after != "0" && after != before) __builtin_trap();
    return 0;
}
