// libFuzzer target: any sequence of chip selects and command bytes against
// one card image kept open across inputs (opening an image is the subject of
// fuzz_card_image). Every so often the file must still equal the card.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hw/hw_card.h"

namespace {

std::string g_path;

MemCard& card() {
    static std::unique_ptr<MemCard> c = [] {
        std::string dir = "/dev/shm/plumbrook_card_cmd_fuzz_" + std::to_string(uintptr_t(&g_path));
        std::filesystem::create_directories(dir);
        g_path = dir + "/card.raw";
        std::filesystem::remove(g_path);
        return std::make_unique<MemCard>(g_path, false);
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint64_t runs = 0;
    MemCard& c = card();
    for (size_t i = 0; i + 1 < size; i += 2) {
        switch (data[i] % 6) {
        case 0: c.select(true); break;
        case 1: c.select(false); break;
        case 2: c.byte(data[i + 1]); break;
        case 3: c.interrupt(); break;
        case 4: c.poll(); break;
        default: c.sram_flash_id(); break;
        }
    }
    c.select(false);
    if (++runs % 4096 == 0) {
        std::vector<uint8_t> file(c.contents().size());
        std::FILE* f = std::fopen(g_path.c_str(), "rb");
        if (!f || std::fread(file.data(), 1, file.size(), f) != file.size() || file != c.contents()) std::abort();
        std::fclose(f);
    }
    return 0;
}
