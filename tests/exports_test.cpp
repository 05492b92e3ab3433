// The executable exports exactly the names a game module binds to.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "tests/test_support.h"

namespace {

// Defined, global symbols of the file's dynamic symbol table.
std::set<std::string> dynamic_exports(const std::string& image) {
    std::set<std::string> names;
    // An image too short for an ELF header, an empty one included, gives an empty set, as does one
    // that is not 64-bit ELF; the test's ASSERT_FALSE turns that into a failure.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(image.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // A dynamic symbol section's sh_link is the index of its string table's section; each
        // st_name is then a byte offset into that table.
        const char* strtab = image.data() + sh[sh[i].sh_link].sh_offset;
        auto* sym = reinterpret_cast<const Elf64_Sym*>(image.data() + sh[i].sh_offset);
        size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (size_t k = 1; k < count; ++k) {
            // Undefined entries are imports. Weak definitions pass, since only local binding is
            // refused.
            if (sym[k].st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym[k].st_info) == STB_LOCAL) continue;
            names.insert(strtab + sym[k].st_name);
        }
    }
    return names;
}

TEST(Exports, TheExecutableExportsTheContractUnderItsDecoratedNames) {
    // The decorated names spell out the parameter types, so changing a signature breaks the match
    // even if the name stays: _Z11ppc_io_readji is ppc_io_read(unsigned int, int). Return types
    // are not encoded, so a change there goes unnoticed here. The g_ variables carry no
    // decoration.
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
    std::set<std::string> exported = dynamic_exports(read_file(PLUMBROOK_EXE));
    ASSERT_FALSE(exported.empty()) << "no dynamic symbol table in " << PLUMBROOK_EXE;
    for (const std::string& name : contract) EXPECT_TRUE(exported.count(name)) << name;
    // Nothing else of the runtime leaks out. (The C++ library's own symbols may be
    // exported for interposition; they are not ours.)
    const std::regex ours("^(g_.*|_Z[0-9]+(ppc|rt|mem|os|hw|disc|gx|kestrun)_.*)$");
    // The reverse check: a name of the runtime's shape must be in the contract.
    // _Z8ppc_pollR10PPCContext fits the pattern, while names in a namespace (_ZN...) do not,
    // because a digit must follow _Z.
    for (const std::string& name : exported) {
        if (std::regex_match(name, ours)) {
            EXPECT_TRUE(contract.count(name)) << "unexpected export " << name;
        }
    }
}

}  // namespace
