// The keys file parser on arbitrary text, with and without the Remote section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frontend/video_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bad lines are logged one by one; buffered, they cost no system call each.
    static const bool buffered = std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16) == 0;
    (void)buffered;
    std::string text(reinterpret_cast<const char*>(data), size);
    bindings.clear();
    parse_keys(text, "fuzz", true);
    parse_keys(text, "fuzz", false);
    if (dead_zone < 0 || dead_zone > 0.9f || keys_input < 0 || keys_input > 2) __builtin_trap();
    for (const Binding& b : bindings)
        if ((b.scancode == 0) == (b.mouse_mask == 0)) __builtin_trap();
    return 0;
}
