// IOS start-up: the title's ticket and metadata, and the NAND folder.
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "wii/ios.h"
#include "wii/ios_device.h"

std::vector<uint8_t> g_ticket, g_tmd;
std::string g_nand;

namespace {
constexpr size_t kTicketSize = 676, kTmdSize = 484, kTitleIdOffset = 0x1DC;
}  // namespace

uint64_t ios_title_id() {
    if (g_ticket.size() < kTitleIdOffset + 8) return 0;
    return uint64_t(mem_be32(&g_ticket[kTitleIdOffset])) << 32 | mem_be32(&g_ticket[kTitleIdOffset + 4]);
}

void ios_init(const std::string& disc_dir, const std::string& nand_dir) {
    // A missing file reads as empty and so is short.
    rt_read_file(disc_dir + "/ticket.bin", g_ticket);
    rt_read_file(disc_dir + "/tmd.bin", g_tmd);
    if (g_ticket.size() < kTicketSize || g_tmd.size() < kTmdSize)
        rt_die("%s needs ticket.bin and tmd.bin (python -m tovrik.disc GAME --extract)", disc_dir.c_str());
    g_nand = rt_host_path(nand_dir);
    pf_remove_all(g_nand + "/tmp");
    const uint64_t title = ios_title_id();
    for (const char* folder : {"/shared2/sys", "/tmp", "/sys"}) pf_make_dirs(g_nand + folder);
    pf_make_dirs(g_nand + ios_title_data_path(uint32_t(title >> 32), uint32_t(title)));
}

std::string ios_title_data_path(uint32_t high, uint32_t low) {
    char text[40];
    snprintf(text, sizeof text, "/title/%08x/%08x/data", high, low);
    return text;
}
