// The fatal ends of trap and untranslated instructions, and the system call.
#include "runtime/core.h"

void ppc_trap(PPCContext& ctx, uint32_t address) {
    t_ppc = &ctx;
    rt_die("trap at %s", rt_name(address).c_str());
}

void ppc_unimplemented(PPCContext& ctx, uint32_t address, const char* what) {
    t_ppc = &ctx;
    rt_die("%s at %s", what ? what : "(unnamed instruction)", rt_name(address).c_str());
}

// The games this runtime hosts make no system calls that need an answer.
void ppc_syscall(PPCContext&, uint32_t) {}
