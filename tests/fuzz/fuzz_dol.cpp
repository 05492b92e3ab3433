// The DOL loader on arbitrary files: sections and BSS anywhere in the 4 GiB window.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_guest_memory();
    static const std::string path = fuzz_dir() + "/main.dol";
    fuzz_write(path, data, size);
    mem_load_dol(path.c_str());
    return 0;
}
