// symbols.tsv, and naming guest addresses in messages and backtraces.
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "runtime/core.h"
#include "runtime/mem.h"

std::map<uint32_t, RtSymbol> g_names;

// The whole field must be a number; anything else skips the line.
static bool parse_field(std::string_view s, int base, uint32_t& out) {
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.size() > 10) return false;
    std::string text(s);
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0' || text[0] == '-' || text[0] == '+' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

void rt_load_symbols(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string line;
    std::getline(in, line);  // header
    std::vector<std::string_view> fields;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fields.clear();
        std::string_view rest = line;
        for (;;) {
            size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        if (fields.size() < 7 || fields[3] != "2") continue;
        uint32_t start, size;
        if (!parse_field(fields[0], 16, start) || !parse_field(fields[1], 10, size)) continue;
        if (start == 0 || size == 0) continue;
        std::string_view name = fields[6].empty() ? fields[5] : fields[6];
        g_names[start] = RtSymbol{size, std::string(name)};
    }
}

std::string rt_name(uint32_t address) {
    auto it = g_names.upper_bound(address);
    if (it != g_names.begin()) {
        --it;
        uint32_t start = it->first;
        if (uint64_t(address) < uint64_t(start) + it->second.size) {
            std::string name = it->second.name;
            if (name.size() > 90) name = name.substr(0, 87) + "...";
            if (address != start) {
                char off[16];
                snprintf(off, sizeof off, "+0x%X", address - start);
                name += off;
            }
            return name;
        }
    }
    char hex[9];
    snprintf(hex, sizeof hex, "%08X", address);
    return hex;
}

void rt_backtrace(const PPCContext& ctx, FILE* out, int limit) {
    fprintf(out, "  lr  %08X  %s\n", ctx.lr, rt_name(ctx.lr).c_str());
    uint32_t sp = ctx.gpr[1];
    if (limit <= 0 || sp < 0x80000000 || sp > 0x93FFFFFF) return;
    for (int frame = 0; frame < limit; ++frame) {
        if (!mem_mapped(sp, 4)) return;
        uint32_t next = mem_r32(sp);
        if (next <= sp || next > 0x93FFFFFF || !mem_mapped(next + 4, 4)) return;
        uint32_t saved_lr = mem_r32(next + 4);
        fprintf(out, "  %08X  %s\n", saved_lr, rt_name(saved_lr).c_str());
        sp = next;
    }
}
