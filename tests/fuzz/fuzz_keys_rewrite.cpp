// The menu's rewrite of the keys file on arbitrary file contents: the result
// ends every line with CR LF, holds the new entry in a Classic Controller
// section, and reads back with the key bound.
#include <SDL3/SDL_scancode.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/ov.h"
#include "frontend/video_input.h"
#include "runtime/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool buffered = std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16) == 0;
    (void)buffered;
    static const std::string path = "/tmp/fuzz_keys_rewrite_" + std::to_string(getpid()) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (!ov_rewrite_keys(path, "ZL", "G")) return 0;
    std::vector<uint8_t> bytes;
    if (!rt_read_file(path, bytes)) __builtin_trap();
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) __builtin_trap();
    std::string text(bytes.begin(), bytes.end());
    if (text.find("ZL = G\r\n") == std::string::npos) __builtin_trap();
    bindings.clear();
    parse_keys(text, "fuzz", true);
    bool bound = false;
    for (const Binding& b : bindings)
        if (b.classic && b.scancode == SDL_SCANCODE_G && b.bits == CC_ZL) bound = true;
    if (!bound) __builtin_trap();
    return 0;
}
