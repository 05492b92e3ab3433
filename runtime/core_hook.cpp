// Redirecting the game module's named call slots, and its symbol table.
#include <cstring>

#include "runtime/core.h"

// Returns the entry's translated function, so a hook can still reach it; null means no slot has
// that name, which install() treats as fatal.
PPCFunc ppc_hook(const char* name, PPCFunc function) {
    if (!g_ppc_module || !g_ppc_module->hooks || !name) return nullptr;
    for (const PPCHookEntry* h = g_ppc_module->hooks; h->name; ++h) {
        if (std::strcmp(h->name, name) == 0) {
            *h->slot = function;
            return h->translated;
        }
    }
    return nullptr;
}

// Returns 0 for an unknown name; the table ends at a null name.
uint32_t ppc_symbol(const char* name) {
    if (!g_ppc_module || !g_ppc_module->symbols || !name) return 0;
    for (const PPCSymbolEntry* s = g_ppc_module->symbols; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->address;
    return 0;
}
