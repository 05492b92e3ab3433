// The game layer of the hosted game.
#include <cstdio>

#include "runtime/core.h"
#include "runtime/mem.h"

static void write_console(PPCContext& ctx) {
    uint32_t address = ctx.gpr[3], n = ctx.gpr[4];
    if (n) {
        if (address >= 0xC0000000 && address < 0xE0000000) address -= 0x40000000;
        if (mem_mapped(address, n))
            fwrite(g_mem + address, 1, n, stdout);
        else
            rt_log("tovrik: fk_write_console of %u bytes at %08X, outside guest memory", n, address);
    }
    fflush(stdout);
    ctx.gpr[3] = n;
}

static void install() {
    if (!ppc_hook("fk_write_console", write_console))
        rt_die("fk_write_console is missing from the build");
}

static RtGameLayer s_plumbrook("Plumbrook", install);
