// The symbols file, then naming addresses through what it loaded.
#include "runtime/core.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_dir() + "/symbols.tsv";
    fuzz_write(path, data, size);
    g_names.clear();
    rt_load_symbols(path.c_str());
    for (const auto& [start, symbol] : g_names) {
        rt_name(start);
        rt_name(start + symbol.size - 1);
        rt_name(start - 1);
    }
    rt_name(0);
    rt_name(0xFFFFFFFF);
    return 0;
}
