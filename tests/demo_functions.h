// The demo title's game module loaded into the test process, and its guest
// functions found by their names, to be called on guest memory here.
#pragma once

#include <string>

#include "demo/demo_layout.h"
#include "platform/platform.h"
#include "runtime/ppc_contract.h"

inline const PPCModule* demo_module() {
    static const PPCModule* module = [] {
        void* lib = pf_lib_open(DEMO_MODULE);
        auto entry = lib ? reinterpret_cast<PPCModuleEntryFn>(pf_lib_symbol(lib, "ppc_module")) : nullptr;
        return entry ? entry() : nullptr;
    }();
    return module;
}

inline PPCFunc demo_function(const char* name) {
    const PPCModule* m = demo_module();
    if (!m) return nullptr;
    for (int i = 0; i < int(DemoFn::count); ++i)
        if (std::string(kDemoFns[i].name) == name)
            for (uint64_t f = 0; f < m->function_count; ++f)
                if (m->functions[f].address == demo_fn(DemoFn(i))) return m->functions[f].function;
    return nullptr;
}
