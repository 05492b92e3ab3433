// The SYSCONF reader on an arbitrary image, and the image written back from
// what it read: whatever fits must read back as the same items, also after the
// command line's two settings are set.
#include <cstdlib>
#include <vector>

#include "wii/sysconf.h"

namespace {

bool same(const std::vector<SysconfItem>& a, const std::vector<SysconfItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].data != b[i].data) return false;
    return true;
}

void round_trip(const std::vector<SysconfItem>& items) {
    std::vector<uint8_t> image;
    if (!sysconf_serialise(items, image)) return;
    std::vector<SysconfItem> again;
    if (image.size() != SYSCONF_SIZE || !sysconf_parse(image.data(), image.size(), again) || !same(items, again))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Short inputs stand for whole images with zeros after them, so that the
    // fuzzer need not grow every case to 16 KiB to get past the length check.
    std::vector<uint8_t> file(data, data + size);
    if (size > 0 && size < SYSCONF_SIZE && data[0] == 'S') file.resize(SYSCONF_SIZE, 0);
    std::vector<SysconfItem> items;
    if (!sysconf_parse(file.data(), file.size(), items)) return 0;
    round_trip(items);
    sysconf_set_byte(items, "IPL.AR", file[SYSCONF_SIZE - 1]);
    sysconf_set_byte(items, "IPL.LNG", 6);
    round_trip(items);
    return 0;
}
