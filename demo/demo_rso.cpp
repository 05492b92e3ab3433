// PLUMBROOK_DEMO_RSO=1: a relocatable module of the demo's own, laid out in
// its heap and linked through its loader, called by a computed call, unlinked
// and called once more, which the runtime refuses.
#include <cstdlib>
#include <cstring>

#include "demo/demo_guest.h"

bool demo_rso_request() {
    static const bool on = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_RSO");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

// The loader. r3 = module image, r4 = its BSS (none here). The name's offset
// becomes an address and the module goes on the front of the list. r3 = 1.
void demo_RSOLinkListFixed(PPCContext& ctx) {
    const uint32_t m = ctx.gpr[3];
    demo_w32(m + DEMO_RSO_NAME_OFFSET, m + demo_r32(m + DEMO_RSO_NAME_OFFSET));
    demo_w32(m + DEMO_RSO_NEXT, demo_r32(DEMO_RSO_LIST));
    demo_w32(DEMO_RSO_LIST, m);
    ctx.gpr[3] = 1;
}

// r3 = module. Takes it off the list: r3 = 1, or 0 when it was not on it.
void demo_RSOUnLinkList(PPCContext& ctx) {
    const uint32_t m = ctx.gpr[3];
    ctx.gpr[3] = 0;
    for (uint32_t link = DEMO_RSO_LIST; demo_r32(link) != 0; link = demo_r32(link) + DEMO_RSO_NEXT) {
        if (demo_r32(link) != m) continue;
        demo_w32(link, demo_r32(m + DEMO_RSO_NEXT));
        ctx.gpr[3] = 1;
        return;
    }
}

// The module's function: r3 = a number; greets and returns the number + 1.
void demo_rso_greet(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 31, 0x14);
    ctx.gpr[31] = ctx.gpr[3];
    ctx.gpr[3] = demo_str(DemoStr::rso_hello);
    demo_bl(ctx, DEMO_RSO_VIRTUAL + DEMO_RSO_GREET + 0x18, demo_OSReport);
    ctx.gpr[3] = ctx.gpr[31] + 1;
    demo_restore_gprs(ctx, 31, 0x14);
    demo_leave(ctx, 0x18);
}

void demo_stage_rso(PPCContext& ctx) {
    demo_enter(ctx, 0x18);
    demo_save_gprs(ctx, 30, 0x10);
    // The image as loaded: zeros, the header's name offset and size, the name.
    ctx.gpr[31] = DEMO_RSO_HEAP;
    for (uint32_t i = 0; i < DEMO_RSO_SIZE; i += 4) demo_w32(ctx.gpr[31] + i, 0);
    demo_w32(ctx.gpr[31] + DEMO_RSO_NAME_OFFSET, DEMO_RSO_NAME_AT);
    demo_w32(ctx.gpr[31] + DEMO_RSO_NAME_SIZE, demo_strlen(DemoStr::rso_name));
    ctx.gpr[3] = ctx.gpr[31] + DEMO_RSO_NAME_AT;
    ctx.gpr[4] = demo_str(DemoStr::rso_name);
    ctx.gpr[5] = demo_strlen(DemoStr::rso_name);
    demo_bl(ctx, A_stage_rso + 0x28, demo_append_bytes);

    ctx.gpr[3] = ctx.gpr[31];
    ctx.gpr[4] = 0;
    demo_bl(ctx, A_stage_rso + 0x34, g_slot_RSOLinkListFixed);

    ctx.gpr[3] = 41;
    ctx.gpr[12] = ctx.gpr[31] + DEMO_RSO_GREET;
    demo_bctrl(ctx, A_stage_rso + 0x44, ctx.gpr[12]);
    ctx.gpr[30] = ctx.gpr[3];
    ctx.gpr[3] = DEMO_LINE;
    ctx.gpr[4] = demo_str(DemoStr::rso_answered);
    demo_bl(ctx, A_stage_rso + 0x58, demo_append_text);
    ctx.gpr[4] = ctx.gpr[30];
    demo_bl(ctx, A_stage_rso + 0x60, demo_append_number);
    ctx.gpr[4] = demo_str(DemoStr::newline);
    demo_bl(ctx, A_stage_rso + 0x68, demo_append_text);
    ctx.gpr[3] = DEMO_LINE;
    demo_bl(ctx, A_stage_rso + 0x70, demo_OSReport);

    ctx.gpr[3] = ctx.gpr[31];
    demo_bl(ctx, A_stage_rso + 0x7C, g_slot_RSOUnLinkList);
    ctx.gpr[3] = demo_str(DemoStr::rso_again);
    demo_bl(ctx, A_stage_rso + 0x88, demo_OSReport);
    // The module's code is gone from this address: the runtime ends the game here.
    ctx.gpr[3] = 41;
    ctx.gpr[12] = ctx.gpr[31] + DEMO_RSO_GREET;
    demo_bctrl(ctx, A_stage_rso + DEMO_RSO_CALL_AGAIN, ctx.gpr[12]);
    demo_restore_gprs(ctx, 30, 0x10);
    demo_leave(ctx, 0x18);
}
