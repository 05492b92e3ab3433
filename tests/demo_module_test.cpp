// The demo title's game module, loaded as a shared library the way the runtime
// loads it, checked against the symbols file the disc builder writes: the two
// are built from one layout and must agree on every address.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "demo/demo_layout.h"
#include "platform/platform.h"
#include "runtime/ppc_contract.h"
#include "tests/test_support.h"

namespace {

// Function name -> address, from symbols.tsv (type 2 lines).
std::map<std::string, uint32_t> symbol_functions() {
    std::istringstream in(read_file(DEMO_SYMBOLS));
    std::string line;
    // The first line holds the column headings, so it is read and dropped.
    std::getline(in, line);
    std::map<std::string, uint32_t> out;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f[7];
        for (std::string& s : f) std::getline(fields, s, '\t');
        // Column 0 is the address in hex, column 3 the type and column 5 the name. A name listed
        // twice keeps its last address, which would leave the map smaller than the module's table.
        if (f[3] == "2") out[f[5]] = uint32_t(std::stoul(f[0], nullptr, 16));
    }
    return out;
}

// Loads the library on the first call and keeps the result for all tests in the process. The
// handle is never closed, so the tables stay mapped. A failed load is cached as null too, hence
// each caller's null check.
const PPCModule* demo_module() {
    static const PPCModule* module = [] {
        void* lib = pf_lib_open(DEMO_MODULE);
        // A fatal assertion cannot be used in a lambda that returns a value, so the failure is
        // recorded and null is returned.
        if (!lib) ADD_FAILURE() << DEMO_MODULE << ": " << pf_lib_error();
        auto entry = lib ? reinterpret_cast<PPCModuleEntryFn>(pf_lib_symbol(lib, "ppc_module")) : nullptr;
        return entry ? entry() : nullptr;
    }();
    return module;
}

PPCFunc function_at(const PPCModule& m, uint32_t address) {
    // A linear scan, so lookups do not rely on the sort order that the first test checks.
    for (uint64_t i = 0; i < m.function_count; ++i)
        if (m.functions[i].address == address) return m.functions[i].function;
    return nullptr;
}

// The relocatable module's functions have no symbols: they are the ones inside
// a listed module's recompiled range.
uint64_t module_functions(const PPCModule& m) {
    uint64_t n = 0;
    for (uint64_t i = 0; i < m.function_count; ++i)
        for (uint64_t r = 0; r < m.rso_count; ++r)
            if (m.functions[i].address - m.rso_modules[r].base < m.rso_modules[r].size) ++n;
    return n;
}

TEST(DemoModule, FunctionTableIsSortedAndHoldsExactlyTheNamedFunctions) {
    const PPCModule* m = demo_module();
    ASSERT_NE(m, nullptr);
    auto named = symbol_functions();
    ASSERT_EQ(m->function_count, named.size() + module_functions(*m));
    EXPECT_EQ(module_functions(*m), 1u);
    for (uint64_t i = 0; i < m->function_count; ++i) {
        EXPECT_NE(m->functions[i].function, nullptr) << i;
        if (i > 0) {
            EXPECT_LT(m->functions[i - 1].address, m->functions[i].address) << i;
        }
    }
    for (const auto& [name, address] : named) EXPECT_NE(function_at(*m, address), nullptr) << name;
    // One relocatable module, not linked until the game links it, recompiled above the main program.
    ASSERT_EQ(m->rso_count, 1u);
    EXPECT_STREQ(m->rso_modules[0].name, "rso/extra.rel");
    EXPECT_EQ(m->rso_modules[0].base, DEMO_RSO_VIRTUAL);
    EXPECT_EQ(m->rso_modules[0].size, DEMO_RSO_SIZE);
    ASSERT_NE(m->rso_linked, nullptr);
    EXPECT_EQ(m->rso_linked[0], 0u);
    for (const auto& [name, address] : named) EXPECT_LT(address, DEMO_RSO_VIRTUAL) << name;
}

TEST(DemoModule, SymbolEntriesAgreeWithTheSymbolsFile) {
    const PPCModule* m = demo_module();
    ASSERT_NE(m, nullptr);
    auto named = symbol_functions();
    size_t matched = 0;
    for (const PPCSymbolEntry* s = m->symbols; s->name; ++s) {
        auto it = named.find(s->name);
        if (it == named.end()) continue;  // data objects
        EXPECT_EQ(s->address, it->second) << s->name;
        ++matched;
    }
    // Names not in the file are skipped above, so only this count reveals a function that the
    // module's symbols lack.
    EXPECT_EQ(matched, named.size());
}

TEST(DemoModule, EveryHookTheRuntimeInstallsHasASlotLeadingToItsFunction) {
    const PPCModule* m = demo_module();
    ASSERT_NE(m, nullptr);
    auto named = symbol_functions();
    for (const char* name : {"OSLoadContext", "OSSaveContext", "OSCreateThread", "__write_console", "PPCHalt",
                             "OSFatal", "OSReturnToMenu", "OSRestart", "OSShutdownSystem", "__OSReboot", "RealMode",
                             "fk_write_console"}) {
        const PPCHookEntry* found = nullptr;
        int count = 0;
        // Scans on after a match so that a duplicate entry shows up in the count.
        for (const PPCHookEntry* h = m->hooks; h->name; ++h)
            if (std::string(h->name) == name) found = h, ++count;
        ASSERT_EQ(count, 1) << name;
        ASSERT_NE(found->slot, nullptr) << name;
        EXPECT_NE(found->translated, nullptr) << name;
        EXPECT_EQ(*found->slot, found->translated) << name;
        // Must come before named[name], which would insert a missing name with address 0.
        ASSERT_EQ(named.count(name), 1u) << name;
        EXPECT_EQ(function_at(*m, named[name]), found->translated) << name;
    }
}

}  // namespace
