// The executable exports exactly the names a game module binds to: an ELF
// executable through its dynamic symbol table, a Windows one through its
// export directory. Both are read here by hand, from the file as built.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "tests/test_support.h"

namespace {

// Little-endian fields of the image; 0 past its end.
struct Image {
    const std::string& bytes;
    uint64_t at(uint64_t offset, int width) const {
        if (offset > bytes.size() || uint64_t(width) > bytes.size() - offset) return 0;
        uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[offset + i]);
        return v;
    }
    std::string text(uint64_t offset) const {
        if (offset >= bytes.size()) return std::string();
        return std::string(bytes.c_str() + offset, strnlen(bytes.c_str() + offset, bytes.size() - offset));
    }
};

// Defined, global symbols of an ELF64 file's dynamic symbol table.
std::set<std::string> elf_exports(const Image& im) {
    std::set<std::string> names;
    const uint64_t shoff = im.at(0x28, 8), shentsize = im.at(0x3A, 2), shnum = im.at(0x3C, 2);
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t sh = shoff + i * shentsize;
        if (im.at(sh + 4, 4) != 11) continue;  // SHT_DYNSYM
        const uint64_t link = shoff + im.at(sh + 40, 4) * shentsize;
        const uint64_t strtab = im.at(link + 24, 8), symtab = im.at(sh + 24, 8);
        const uint64_t count = im.at(sh + 32, 8) / 24;
        for (uint64_t k = 1; k < count; ++k) {
            const uint64_t sym = symtab + k * 24;
            const bool local = (im.at(sym + 4, 1) >> 4) == 0, undefined = im.at(sym + 6, 2) == 0;
            if (!local && !undefined) names.insert(im.text(strtab + im.at(sym, 4)));
        }
    }
    return names;
}

// The names of a PE32+ file's export directory.
std::set<std::string> pe_exports(const Image& im) {
    std::set<std::string> names;
    const uint64_t pe = im.at(0x3C, 4);
    if (im.at(pe, 4) != 0x4550 || im.at(pe + 24, 2) != 0x20B) return names;  // "PE\0\0", PE32+
    const uint64_t sections = im.at(pe + 6, 2), optional = pe + 24, optional_size = im.at(pe + 20, 2);
    // A virtual address inside one of the sections, as a file offset.
    auto file_offset = [&](uint64_t rva) -> uint64_t {
        for (uint64_t i = 0; i < sections; ++i) {
            const uint64_t s = optional + optional_size + i * 40;
            const uint64_t va = im.at(s + 12, 4), raw_size = im.at(s + 16, 4), raw = im.at(s + 20, 4);
            if (rva >= va && rva < va + raw_size) return raw + (rva - va);
        }
        return ~uint64_t(0);
    };
    const uint64_t dir = file_offset(im.at(optional + 112, 4));  // data directory 0: exports
    const uint64_t count = im.at(dir + 24, 4), table = file_offset(im.at(dir + 32, 4));
    for (uint64_t i = 0; i < count; ++i) names.insert(im.text(file_offset(im.at(table + 4 * i, 4))));
    return names;
}

TEST(Exports, TheExecutableExportsTheContractUnderItsDecoratedNames) {
    const std::set<std::string> contract = {
        "g_mem",
        "g_ppc_spr",
        "g_ppc_pending",
        "_Z17ppc_call_indirectR10PPCContextj",
        "_Z8ppc_hookPKcPFvR10PPCContextE",
        "_Z10ppc_symbolPKc",
        "_Z11ppc_io_readji",
        "_Z12ppc_io_writejji",
        "_Z13ppc_mmio_readji",
        "_Z14ppc_mmio_writejji",
        "_Z14ppc_wpar_writej",
        "_Z10ppc_lc_dmajj",
        "_Z8ppc_lswxR10PPCContextijj",
        "_Z9ppc_stswxR10PPCContextijj",
        "_Z12ppc_timebasev",
        "_Z8ppc_mttbij",
        "_Z9ppc_mtdecj",
        "_Z9ppc_mfdecv",
        "_Z8ppc_pollR10PPCContext",
        "_Z8ppc_idleR10PPCContext",
        "_Z11ppc_syscallR10PPCContextj",
        "_Z8ppc_trapR10PPCContextj",
        "_Z17ppc_unimplementedR10PPCContextjPKc",
    };
    const std::string bytes = read_file(PLUMBROOK_EXE);
    const Image image{bytes};
    if (bytes.compare(0, 2, "MZ") == 0) {
        // Only what the module-definition file names: no runtime-library symbols either.
        EXPECT_EQ(pe_exports(image), contract);
        return;
    }
    ASSERT_EQ(bytes.compare(0, 4, "\x7f" "ELF"), 0) << PLUMBROOK_EXE << " is neither a PE nor an ELF image";
    std::set<std::string> exported = elf_exports(image);
    ASSERT_FALSE(exported.empty()) << "no dynamic symbol table in " << PLUMBROOK_EXE;
    for (const std::string& name : contract) EXPECT_TRUE(exported.count(name)) << name;
    // Nothing else of the runtime leaks out. (The C++ library's own symbols may be
    // exported for interposition; they are not ours.)
    const std::regex ours("^(g_.*|_Z[0-9]+(ppc|rt|mem|os|hw|disc|gx|kestrun)_.*)$");
    for (const std::string& name : exported) {
        if (std::regex_match(name, ours)) {
            EXPECT_TRUE(contract.count(name)) << "unexpected export " << name;
        }
    }
}

}  // namespace
