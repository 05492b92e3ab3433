// Host faults named in the guest's terms where they can be.
#include "runtime/core.h"
#include "runtime/os.h"

void on_crash(const PfFault& fault) {
    switch (fault.kind) {
    case PfFaultKind::access: {
        uintptr_t base = uintptr_t(g_mem);
        if (g_mem && fault.address >= base && fault.address - base <= 0xFFFFFFFFu)
            rt_die("guest %s at %08X, outside guest memory", fault.write ? "write" : "read",
                   uint32_t(fault.address - base));
        rt_die("host access violation at %p", reinterpret_cast<void*>(fault.address));
    }
    case PfFaultKind::stack_overflow:
        rt_die("host stack overflow");
    case PfFaultKind::other:
        return;  // not ours: the default course
    }
}
