// The Wii Remote library's tests: a Wii game module whose WPAD and KPAD
// functions the runtime hooks, called through its slots on real guest memory,
// with the controller state published the way the front end publishes it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "frontend/video_input.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"
#include "wii/wpad.h"

// The fixture module's guest callbacks; each writes down its calls.
constexpr uint32_t kKpadConnect = 0x80004000, kWpadConnect = 0x80004100, kExtension = 0x80004200,
                   kDoneA = 0x80004300, kDoneB = 0x80004400, kDoneAgain = 0x80004500;
constexpr uint32_t kCallLog = 0x80100000;
constexpr uint32_t kTranslatedCalls = 0x80001000, kRetraceCalls = 0x80001004;
constexpr uint32_t kBuf = 0x80200000;  // the game's buffers, 0xEE before each case
constexpr uint32_t kStack = 0x80F00000;

struct CallbackCall {
    uint32_t callback, r3, r4;
    bool operator==(const CallbackCall& o) const { return callback == o.callback && r3 == o.r3 && r4 == o.r4; }
};
inline std::ostream& operator<<(std::ostream& os, const CallbackCall& c) {
    char text[64];
    snprintf(text, sizeof text, "{%08X r3=%d r4=%d}", c.callback, int(c.r3), int(c.r4));
    return os << text;
}

enum class Game { plain, nunchuk, classic };

class WpadTest : public testing::Test {
public:
    static void SetUpTestSuite() {
        test_guest_memory();
        ASSERT_TRUE(ppc_module_load(WPAD_MODULE));
        s_module = g_ppc_module;
    }
    void SetUp() override {
        ppc_module_set(s_module);
        game(Game::plain);
        wpad_set_kpad_status_size(0xF0);
        wpad_set_classic_filter(nullptr);
        publish(PadState{});
        mem_w32(kTranslatedCalls, 0);
        mem_w32(kRetraceCalls, 0);
        mem_w32(kCallLog, 0);
        fill_buffer();
        wpad_install();
        for (int c = 0; c < 4; ++c) video_set_rumble(c, false);
    }
    void TearDown() override {
        EXPECT_EQ(mem_r32(kTranslatedCalls), 0u) << "the game's own library code ran";
        game(Game::plain);
        wpad_set_classic_filter(nullptr);
        publish(PadState{});
        for (int c = 0; c < 4; ++c) video_set_rumble(c, false);
    }

    static void game(Game g) {
        wpad_set_nunchuk(g == Game::nunchuk);
        wpad_set_classic(g == Game::classic);
    }
    // The Remote, and the Classic Controller channels given (others unplugged).
    static void publish(const PadState& pad, const std::map<int, ClassicState>& channels = {}) {
        ClassicState classic[4]{};
        for (const auto& [c, s] : channels) classic[c] = s;
        video_publish_input(pad, classic);
    }
    static void fill_buffer(uint32_t length = 0x1000) { std::memset(g_mem + kBuf, 0xEE, length); }

    static PPCFunc* slot(const char* name) {
        for (const PPCHookEntry* h = g_ppc_module->hooks; h->name; ++h)
            if (std::strcmp(h->name, name) == 0) return h->slot;
        return nullptr;
    }
    // The game calls name with r3, r4, ... on its own stack; the context after.
    static PPCContext call(const char* name, std::initializer_list<uint32_t> args = {}) {
        PPCContext ctx{};
        ctx.gpr[1] = kStack;
        int r = 3;
        for (uint32_t a : args) ctx.gpr[r++] = a;
        PPCFunc* s = slot(name);
        EXPECT_NE(s, nullptr) << name;
        if (s) (*s)(ctx);
        return ctx;
    }
    static int32_t result(const char* name, std::initializer_list<uint32_t> args = {}) {
        return int32_t(call(name, args).gpr[3]);
    }
    // The callbacks called since the last look (each saw the caller's r1).
    static std::vector<CallbackCall> callbacks() {
        std::vector<CallbackCall> out;
        const uint32_t n = mem_r32(kCallLog);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = kCallLog + 4 + 16 * i;
            out.push_back({mem_r32(at), mem_r32(at + 4), mem_r32(at + 8)});
            EXPECT_EQ(mem_r32(at + 12), kStack) << "callback " << i << " ran on another stack";
        }
        mem_w32(kCallLog, 0);
        return out;
    }
    // Moves the time base by whole 2^32 ticks (about 70 s at 60.75 MHz).
    static void shift_time_base(int32_t steps) { ppc_mttb(1, uint32_t(os_tb_now() >> 32) + uint32_t(steps)); }

    static float read_f32(uint32_t a) {
        const uint32_t bits = mem_r32(a);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static const PPCModule* s_module;
};

inline const PPCModule* WpadTest::s_module = nullptr;

constexpr uint32_t minus1 = 0xFFFFFFFF;
// A Remote with only these buttons held.
inline PadState held(uint32_t buttons) { return {buttons, 0, 0, 0, 0, 0, 0, 0}; }
// A channel with a device and nothing held.
constexpr ClassicState kPlugged{1, 0, 0, 0, 0, 0, 0, 0};
