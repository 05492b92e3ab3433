// symbols.tsv, and naming guest addresses in messages and backtraces.
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "runtime/core.h"
#include "runtime/mem.h"

// Keyed by start address; name_known relies on the ordering to find the nearest symbol at or below
// an address.
std::map<uint32_t, RtSymbol> g_names;

// The whole field must be a number; anything else skips the line.
static bool parse_field(std::string_view s, int base, uint32_t& out) {
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // Ten characters are enough for the largest 32-bit decimal, 4294967295.
    if (s.empty() || s.size() > 10) return false;
    std::string text(s);
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // strtoull accepts a sign and wraps negative values, so signs are refused here; a leftover
    // character means the field was not wholly a number.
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
            // Empty fields are kept, so the column numbers below stay fixed. The views point into
            // line and last only until the next getline.
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        if (fields.size() < 7 || fields[3] != "2") continue;
        uint32_t start, size;
        if (!parse_field(fields[0], 16, start) || !parse_field(fields[1], 10, size)) continue;
        if (start == 0 || size == 0) continue;
        // Column 6 is the preferred name, with column 5 standing in when it is empty.
        std::string_view name = fields[6].empty() ? fields[5] : fields[6];
        // A later row with the same start replaces the earlier one.
        g_names[start] = RtSymbol{size, std::string(name)};
    }
}

// The first two naming rules: a symbol, or a place in a recompiled module.
static bool name_known(uint32_t address, RtLine& line) {
    // upper_bound finds the first symbol past the address, so the one before it is the only
    // candidate. An address beyond that candidate's size falls through to the modules.
    auto it = g_names.upper_bound(address);
    if (it != g_names.begin()) {
        --it;
        uint32_t start = it->first;
        // Summed in 64 bits, because a symbol ending at the top of the address space would wrap to
        // 0 in 32.
        if (uint64_t(address) < uint64_t(start) + it->second.size) {
            const std::string& name = it->second.name;
            if (name.size() > 90) {
                // Names over 90 characters become 87 plus "...", again 90. The copy sits on the
                // stack because this path must not allocate.
                char cut[88];
                name.copy(cut, 87);
                cut[87] = '\0';
                line.str(cut).str("...");
            } else {
                line.str(name.c_str());
            }
            if (address != start) line.str("+0x").hex(address - start, 1);
            return true;
        }
    }
    if (const PPCRsoEntry* m = rso_module_at(address)) {
        // Keeps only what follows the last slash of either kind: "a/b.rso" gives "b.rso".
        const char* name = m->name ? m->name : "";
        for (const char* p = name; *p; ++p)
            if (*p == '/' || *p == '\\') name = p + 1;
        line.str(name).str("+0x").hex(address - m->base, 1);
        return true;
    }
    return false;
}

void rt_name_append(uint32_t address, RtLine& line) {
    // The address is tried as it stands first, then through the link table; bare hexadecimal is
    // the last resort.
    if (name_known(address, line)) return;
    if (uint32_t virt = rso_virtual(address)) {
        // The virtual address lies in a recompiled module, so this names it.
        if (!name_known(virt, line)) line.hex(virt, 8);
        line.str(" (loaded)");
        return;
    }
    line.hex(address, 8);
}

std::string rt_name(uint32_t address) {
    RtLine line;
    rt_name_append(address, line);
    return std::string(line.text, line.length);
}

void rt_backtrace_each(const PPCContext& ctx, int limit, void (*emit)(const RtLine& line, void* arg), void* arg) {
    auto frame_line = [&](const char* lead, uint32_t address) {
        RtLine line;
        line.str(lead).hex(address, 8).str("  ");
        rt_name_append(address, line);
        // The newline survives a name that filled the buffer.
        if (line.length == sizeof line.text) --line.length;
        line.str("\n");
        emit(line, arg);
    };
    // The link register is printed before any check, so even a ruined stack pointer yields one
    // line, whatever the limit.
    frame_line("  lr  ", ctx.lr);
    uint32_t sp = ctx.gpr[1];
    // These bounds run from the start of MEM1 to the end of MEM2. The gap between the two is left
    // to mem_mapped in the loop.
    if (limit <= 0 || sp < 0x80000000 || sp > 0x93FFFFFF) return;
    for (int frame = 0; frame < limit; ++frame) {
        if (!mem_mapped(sp, 4)) return;
        uint32_t next = mem_r32(sp);
        // Callers' frames lie at higher addresses, so the chain must strictly rise; this also
        // stops a corrupt chain from looping.
        if (next <= sp || next > 0x93FFFFFF || !mem_mapped(next + 4, 4)) return;
        // The word at sp links to the caller's frame, which holds the saved return address at +4:
        // if 0x80400000 holds 0x80400020, it is read from 0x80400024.
        frame_line("  ", mem_r32(next + 4));
        sp = next;
    }
}

void rt_backtrace(const PPCContext& ctx, FILE* out, int limit) {
    // The lambda captures nothing, so it converts to the plain function pointer; the stream
    // travels through arg instead.
    rt_backtrace_each(
        ctx, limit, [](const RtLine& line, void* file) { fwrite(line.text, 1, line.length, static_cast<FILE*>(file)); },
        out);
}
