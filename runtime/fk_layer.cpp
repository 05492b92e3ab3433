// The game layer of the hosted game.
#include "runtime/core.h"

static void write_console(PPCContext& ctx) {
    rt_write_guest_text(ctx.gpr[3], ctx.gpr[4]);
    ctx.gpr[3] = ctx.gpr[4];
}

static void install() {
    if (!ppc_hook("fk_write_console", write_console))
        rt_die("fk_write_console is missing from the build");
}

static RtGameLayer s_plumbrook("Plumbrook", install);
