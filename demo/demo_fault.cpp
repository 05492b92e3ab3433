// The deliberate ends, chosen by PLUMBROOK_DEMO_FAULT, that show how the
// runtime reports a guest that goes wrong: each happens in a named function
// a few frames deep on the main thread's guest stack.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "demo/demo_guest.h"

uint32_t demo_fault_request() {
    static const uint32_t mode = [] {
        const char* v = std::getenv("PLUMBROOK_DEMO_FAULT");
        const char* names[] = {"", "unmapped", "trap", "unimplemented", "icall", "hollywood"};  // by DemoFault
        for (uint32_t i = 1; v && i < sizeof names / sizeof names[0]; ++i)
            if (std::strcmp(v, names[i]) == 0) return i;
        return uint32_t(DEMO_FAULT_NONE);
    }();
    return mode;
}

// r3 = DemoFault.
void demo_fault(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    switch (ctx.gpr[3]) {
    case DEMO_FAULT_UNMAPPED:
        demo_bl(ctx, A_fault + DEMO_FAULT_CALL[DEMO_FAULT_UNMAPPED], demo_read_unmapped);
        break;
    case DEMO_FAULT_TRAP:
        demo_bl(ctx, A_fault + DEMO_FAULT_CALL[DEMO_FAULT_TRAP], demo_trap);
        break;
    case DEMO_FAULT_UNIMPLEMENTED:
        demo_bl(ctx, A_fault + DEMO_FAULT_CALL[DEMO_FAULT_UNIMPLEMENTED], demo_unimplemented);
        break;
    case DEMO_FAULT_ICALL:
        demo_bl(ctx, A_fault + DEMO_FAULT_CALL[DEMO_FAULT_ICALL], demo_icall);
        break;
    case DEMO_FAULT_HOLLYWOOD:
        demo_bl(ctx, A_fault + DEMO_FAULT_CALL[DEMO_FAULT_HOLLYWOOD], demo_hollywood_write);
        break;
    }
    demo_leave(ctx, 0x10);
}

// A leaf with no frame: lwz r3,0x1000(0).
void demo_read_unmapped(PPCContext& ctx) {
    // The register state must be in the context before the access faults.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ctx.gpr[3] = __builtin_bswap32(*reinterpret_cast<volatile const uint32_t*>(g_mem + DEMO_UNMAPPED_ADDRESS));
}

// tw 31,r0,r0
void demo_trap(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[3] = 0;
    ppc_trap(ctx, A_trap + DEMO_TRAP_AT);
    demo_leave(ctx, 0x10);
}

// dcbz_l, which the recompiler does not translate.
void demo_unimplemented(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ppc_unimplemented(ctx, A_unimplemented + DEMO_UNIMPLEMENTED_AT, "dcbz_l");
    demo_leave(ctx, 0x10);
}

// A callback pointer from .data that points inside a function, not at one.
void demo_icall(PPCContext& ctx) {
    demo_enter(ctx, 0x10);
    ctx.gpr[12] = demo_r32(DEMO_BAD_CALLBACK);
    demo_bctrl(ctx, A_icall + DEMO_ICALL_CALL, ctx.gpr[12]);
    demo_leave(ctx, 0x10);
}

// A leaf with no frame: li r0,1; lis r3,0xCD00; sth r0,4(r3). The Wii's own
// registers take whole words only.
void demo_hollywood_write(PPCContext& ctx) {
    ctx.gpr[0] = 1;
    ctx.gpr[3] = DEMO_HOLLYWOOD_REGISTER & 0xFFFF0000;
    ppc_io_write(ctx.gpr[3] + (DEMO_HOLLYWOOD_REGISTER & 0xFFFF), ctx.gpr[0], 2);
}

// The callback the broken pointer was meant for.
void demo_callback(PPCContext& ctx) { ctx.gpr[3] = 0; }
