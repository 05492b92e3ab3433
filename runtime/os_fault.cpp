// Host faults named in the guest's terms where they can be.
#include "runtime/core.h"
#include "runtime/os.h"

// Runs inside the fault signal, perhaps inside the allocator or stdio: the
// report is built in a fixed buffer and written with plain writes.
void on_crash(const PfFault& fault) {
    RtLine message;
    switch (fault.kind) {
    case PfFaultKind::access: {
        uintptr_t base = uintptr_t(g_mem);
        if (g_mem && fault.address >= base && fault.address - base <= 0xFFFFFFFFu)
            rt_die_line(message.str("guest ").str(fault.write ? "write" : "read").str(" at ")
                            .hex(fault.address - base, 8).str(", outside guest memory"));
        rt_die_line(message.str("host access violation at 0x").hex(fault.address, 1, true));
    }
    case PfFaultKind::stack_overflow:
        rt_die_line(message.str("host stack overflow"));
    case PfFaultKind::protection:  // no address to name it by
    case PfFaultKind::illegal_instruction:
    case PfFaultKind::arithmetic:
    case PfFaultKind::other:
        return;  // not ours: on to the crash report, then the default course
    }
}
