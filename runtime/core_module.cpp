// Loading the game module and finding the translated function for a guest address.
#include <algorithm>
#include <cstdio>

#include "platform/platform.h"
#include "runtime/core.h"

const PPCModule* g_ppc_module = nullptr;

bool ppc_module_load(const char* path) {
    void* lib = pf_lib_open(path);
    if (!lib) {
        // The loader's own reason follows on the next line.
        fprintf(stderr, "tovrik: cannot load the game module %s (error %lu)\n", path,
                pf_lib_error_code());
        fprintf(stderr, "%s\n", pf_lib_error().c_str());
        return false;
    }
    auto entry = reinterpret_cast<PPCModuleEntryFn>(pf_lib_symbol(lib, "ppc_module"));
    if (!entry) {
        fprintf(stderr, "tovrik: %s is not a game module\n", path);
        return false;
    }
    g_ppc_module = entry();
    return g_ppc_module != nullptr;
}

static PPCFunc find_exact(uint32_t address) {
    const PPCFunctionEntry* begin = g_ppc_module->functions;
    const PPCFunctionEntry* end = begin + g_ppc_module->function_count;
    const PPCFunctionEntry* it = std::lower_bound(
        begin, end, address, [](const PPCFunctionEntry& e, uint32_t a) { return e.address < a; });
    return it != end && it->address == address ? it->function : nullptr;
}

PPCFunc ppc_lookup(uint32_t address) {
    if (!g_ppc_module) return nullptr;
    // Addresses inside relocatable modules linked at run time resolve once
    // those modules are mapped; until then only exact entries resolve.
    return find_exact(address);
}
