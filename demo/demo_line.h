// A line put together at DEMO_LINE and reported, piece by piece, from inside
// one guest function: each kind of piece is appended by a call from its own
// place in that function (at + 0x00 to at + 0x20).
#pragma once

#include "demo/demo_guest.h"

struct DemoLine {
    PPCContext& ctx;
    uint32_t at;  // the calls' return addresses start here

    void start(DemoStr s) {
        ctx.gpr[3] = DEMO_LINE;
        text(s);
    }
    void text(uint32_t s) {
        ctx.gpr[4] = s;
        demo_bl(ctx, at, demo_append_text);
    }
    void text(DemoStr s) { text(demo_str(s)); }
    void number(int32_t v) {
        ctx.gpr[4] = uint32_t(v);
        demo_bl(ctx, at + 0x08, demo_append_signed);
    }
    void hex(uint32_t v) {
        ctx.gpr[4] = v;
        demo_bl(ctx, at + 0x10, demo_append_hex);
    }
    void end() {
        text(DemoStr::newline);
        ctx.gpr[3] = DEMO_LINE;
        demo_bl(ctx, at + 0x20, demo_OSReport);
    }
    // A whole line of one string.
    void report(DemoStr s) {
        ctx.gpr[3] = demo_str(s);
        demo_bl(ctx, at + 0x20, demo_OSReport);
    }
};
