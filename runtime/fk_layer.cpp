// The game layer of the hosted game.
#include "runtime/core.h"
#include "wii/wpad.h"

static void write_console(PPCContext& ctx) {
    rt_write_guest_text(ctx.gpr[3], ctx.gpr[4]);
    ctx.gpr[3] = ctx.gpr[4];
}

// Which Wii controllers the game plays with: 0 a plain Remote, 1 a Remote
// with a Nunchuk, 2 Classic Controllers. r3 keeps its value.
static void wii_controllers(PPCContext& ctx) {
    const uint32_t which = ctx.gpr[3];
    if (which > 2) {
        rt_log("fk: fk_wii_controllers(%u) names no controllers: left as they are", which);
        return;
    }
    wpad_set_nunchuk(which == 1);
    wpad_set_classic(which == 2);
}

static void install() {
    if (!ppc_hook("fk_write_console", write_console))
        rt_die("fk_write_console is missing from the build");
    // Only builds that choose their controllers have it.
    ppc_hook("fk_wii_controllers", wii_controllers);
}

static RtGameLayer s_plumbrook("Plumbrook", install);
