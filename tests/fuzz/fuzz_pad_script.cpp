// The TOVRIK_PAD test script on arbitrary text: parsed, then read at a few times.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/video_pad_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as the environment does
    const std::vector<PadScriptEntry> script = pad_parse_script(text.c_str());
    for (const PadScriptEntry& e : script) {
        if (!std::isfinite(e.time)) __builtin_trap();
        if (e.pointer && (e.bits || e.shake)) __builtin_trap();
        if (e.bits & ~uint32_t(0x9F1F)) __builtin_trap();
    }
    for (double t : {0.0, 0.1, 1.0, 1e9}) {
        uint32_t bits;
        bool shake, pointer;
        float x = 0, y = 0;
        pad_script_at(script, t, bits, shake, pointer, x, y);
        if (bits & ~uint32_t(0x9F1F)) __builtin_trap();
        if (pad_script_classic(bits) & ~uint32_t(0xFFFF)) __builtin_trap();
    }
    return 0;
}
