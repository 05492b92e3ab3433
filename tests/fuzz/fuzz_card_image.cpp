// libFuzzer target: memory-card images of any size and content, then any
// sequence of chip selects and command bytes. The card must refuse or open
// the image without crashing, and every change it makes must be in the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/hw_card.h"

namespace {

const std::string& image_path() {
    static const std::string path = [] {
        std::string dir = "/dev/shm/plumbrook_card_fuzz_" + std::to_string(std::rand()) + std::to_string(uintptr_t(&dir));
        std::filesystem::create_directories(dir);
        return dir + "/card.raw";
    }();
    return path;
}

void write_image(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// Into one buffer kept across inputs: a fresh half megabyte each time costs
// more page faults than the rest of the run.
const std::vector<uint8_t>& read_image(const std::string& path) {
    static std::vector<uint8_t> out;
    out.resize(std::filesystem::file_size(path));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(out.data(), 1, out.size(), f) != out.size()) std::abort();
    std::fclose(f);
    return out;
}

}  // namespace

// Input: mode byte, overlay length in 64-byte units, then the overlay, then
// (op, argument) pairs. Odd modes: a 512 KiB image whose start is the
// overlay; even modes: the overlay is the whole file, whatever its size. A new
// card (no file) is left to the card's tests: its making takes nothing from
// the input, and a fresh 2 MiB image per run would cost most of the time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string& path = image_path();
    uint8_t mode = data[0];
    size_t overlay = std::min<size_t>(size_t(data[1]) * 64, size - 2);
    const uint8_t* ops = data + 2 + overlay;
    size_t op_bytes = size - 2 - overlay;
    std::filesystem::remove(path);
    if (mode & 1) {
        // One erased image kept across inputs: only the overlay's bytes change.
        static std::vector<uint8_t> image(CARD_MIN_SIZE, 0xFF);
        std::memcpy(image.data(), data + 2, overlay);
        write_image(path, image);
        std::memset(image.data(), 0xFF, overlay);
    } else {
        write_image(path, std::vector<uint8_t>(data + 2, data + 2 + overlay));
    }
    try {
        MemCard card(path, mode & 4);
        size_t card_size = card.contents().size();
        bool released = false;
        for (size_t i = 0; i + 1 < op_bytes; i += 2) {
            switch (ops[i] % 6) {
            case 0: card.select(true); break;
            case 1:
                card.select(false);
                released = true;
                break;
            case 2: card.byte(ops[i + 1]); break;
            case 3: card.interrupt(); break;
            case 4: card.poll(); break;
            default: card.sram_flash_id(); break;
            }
        }
        card.select(false);
        if (card.contents().size() != card_size) std::abort();
        // Every change was written through (changes only come from a release).
        if (released && read_image(path) != card.contents()) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
