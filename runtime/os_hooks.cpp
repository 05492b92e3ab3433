// The guest OS's process-level functions: console output, halting, fatal
// errors and leaving the game.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

namespace {
void hle_write_console(PPCContext& ctx) {
    rt_write_guest_text(ctx.gpr[4], mem_r32(ctx.gpr[5]));
    ctx.gpr[3] = 0;
}

void hle_PPCHalt(PPCContext&) { rt_die("PPCHalt: the game stopped the CPU"); }

void hle_OSFatal(PPCContext& ctx) { rt_die("OSFatal: %s", guest_cstr(ctx.gpr[5], 1024).c_str()); }

void hle_leave(PPCContext&) {
    fflush(stdout);
    rt_log("tovrik: the game asked to leave (return to menu, restart or shut down)");
    pf_exit_now(0);
}

void hle_RealMode(PPCContext&) {}
}  // namespace

void os_install_guest_hooks() {
    // A game may lack any of these; each hooks only when present.
    ppc_hook("__write_console", hle_write_console);
    ppc_hook("PPCHalt", hle_PPCHalt);
    ppc_hook("OSFatal", hle_OSFatal);
    for (const char* name : {"OSReturnToMenu", "OSRestart", "OSShutdownSystem", "__OSReboot"})
        ppc_hook(name, hle_leave);
    ppc_hook("RealMode", hle_RealMode);
}
