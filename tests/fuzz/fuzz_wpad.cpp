// The Wii Remote library's hooks called with what the guest passes: the input
// is a series of 17-byte steps (hook, then r3 to r6), and before them one byte
// choosing the game's controllers and status size. Buffer pointers fall in
// RAM, its uncached mirror, the locked cache or unmapped memory; callbacks are
// the game's functions (one of which calls the library again) or none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frontend/video_input.h"
#include "runtime/core.h"
#include "tests/fuzz/fuzz_support.h"
#include "wii/wpad.h"

namespace {

const char* const k_names[] = {
    "WPADControlMotor", "WPADEnableMotor", "KPADSetConnectCallback", "WPADSetConnectCallback",
    "WPADSetExtensionCallback", "__VIRetraceHandler", "WPADGetInfo", "WPADGetInfoAsync", "WPADProbe", "KPADRead",
    "KPADReadEx", "WPADRead", "WPADSetAutoSamplingBuf", "WPADGetDataFormat", "WPADSetDataFormat",
    "WPADControlDpd", "WPADIsDpdEnabled", "WPADGetAccGravityUnit", "WPADGetLatestIndexInBuf", "kpad_wpad_status",
};
constexpr int kCount = sizeof k_names / sizeof k_names[0];
// The register that holds a callback, 0 for none: a callback that is not the
// game's function ends the run with the guest's not-a-function fault, by design.
const int k_callback_register[kCount] = {0, 0, 4, 4, 4, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};

void translated(PPCContext&) {}
PPCFunc slots[kCount];
PPCHookEntry hooks[kCount + 1];

// The game's callbacks: one does nothing, one reads its Remote again.
void callback_plain(PPCContext&) {}
void callback_reads(PPCContext& ctx) {
    PPCContext inner = ctx;
    inner.gpr[4] = 0x80300000;
    inner.gpr[5] = 1;
    slots[9](inner);  // KPADRead
    inner = ctx;
    inner.gpr[4] = 1;
    inner.gpr[5] = 0x80005000;
    slots[15](inner);  // WPADControlDpd with a completion
}
const PPCFunctionEntry functions[] = {{0x80005000, 0, callback_plain}, {0x80005100, 0, callback_reads}};
const PPCModule module = {functions, 2, hooks, nullptr, nullptr, 0, nullptr};

uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Arguments as the guest may pass them; hardware registers are left out (a
// status written there is another target's business).
uint32_t argument(uint32_t v) {
    switch (v >> 29) {
    case 0: return v & 7;                                         // a channel, a command
    case 1: return 0x80200000 + (v & 0xFFFFF);                    // RAM
    case 2: return 0xC0200000 + (v & 0xFFFFF);                    // its uncached mirror
    case 3: return 0x817FFFC0 + (v & 0x7F);                       // across the end of MEM1
    case 4: return 0xE0000000 + (v & 0x7FFF);                     // the locked cache and past it
    case 5: return v & 1 ? 0x80005000u : 0x80005100u;             // a callback
    case 6: return mem_is_hardware(v) ? v & 0x0FFFFFFF : v;       // anywhere else
    default: return 0;
    }
}

void filter(int channel, ClassicState& s) {
    s.left_x *= 3;  // out of range
    s.right_y = channel & 1 ? -s.right_y : 1e30f;
    s.left_trigger = -s.left_trigger;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    static const bool made = [] {
        for (int i = 0; i < kCount; ++i) {
            slots[i] = translated;
            hooks[i] = {k_names[i], nullptr, translated, &slots[i]};
        }
        hooks[kCount] = {nullptr, nullptr, nullptr, nullptr};
        return true;
    }();
    (void)made;
    if (size < 1) return 0;
    ppc_module_set(&module);
    wpad_install();
    const uint8_t game = data[0];
    wpad_set_nunchuk(game & 1);
    wpad_set_classic(game & 2);
    wpad_set_classic_filter(game & 4 ? filter : nullptr);
    wpad_set_kpad_status_size(game & 8 ? 0x40u + (game >> 4) * 8 : 0xF0u);
    const ClassicState pads[4] = {{1, 0xFFFF, 1, -1, 0.5f, 0.5f, 1, 0},
                                  {uint8_t(game >> 6 & 1), CC_A, -0.001f, 0, 0, 0, 0.2f, 0.9f},
                                  {0, 0, 0, 0, 0, 0, 0, 0},
                                  {1, CC_B, 0, 2, 0, -2, 0, 0}};
    video_publish_input({0xFFFFFFFF, 2, -2, 1, uint8_t(game >> 5 & 1), int32_t(game >> 7), 1, -1}, pads);
    size_t steps = (size - 1) / 17 > 64 ? 64 : (size - 1) / 17;
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t* s = data + 1 + 17 * i;
        PPCContext ctx{};
        ctx.gpr[1] = 0x80F00000;
        for (int r = 0; r < 4; ++r) ctx.gpr[3 + r] = argument(word(s + 1 + 4 * r));
        const int hook = s[0] % kCount;
        if (const int r = k_callback_register[hook]) ctx.gpr[r] = s[1 + 4 * (r - 3)] & 2 ? 0x80005000 : 0;
        if (s[0] & 0x80 && k_callback_register[hook]) ctx.gpr[k_callback_register[hook]] = 0x80005100;
        slots[hook](ctx);
    }
    return 0;
}
