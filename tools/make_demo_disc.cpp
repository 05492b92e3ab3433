// Lays out the demo title's extracted disc folders and its symbols file:
//   make_demo_disc OUT  ->  OUT/disc/sys/{boot.bin,bi2.bin,apploader.img,main.dol,fst.bin},
//                           OUT/disc/files/..., OUT/symbols.tsv,
//                           and the Wii disc OUT/wii/disc/ with the same sys/ and files/
//                           and its ticket.bin, tmd.bin and disc/region.bin
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_layout.h"
#include "tools/demo_image.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDiscMagic = 0xC2339F3D, kWiiDiscMagic = 0x5D1C9EA3;
constexpr uint32_t kBootSize = 0x440, kBi2Size = 0x2000;
constexpr uint32_t kApploaderOffset = 0x2440;

struct DiscFile {
    std::string path;  // under files/
    Bytes bytes;
};

Bytes text_bytes(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// The level the demo reads through the disc interface and checksums: a
// header, a tile map of varied bytes (so that a byte lost, moved or read from
// the wrong place changes the sum) and its name. 993 bytes: the read rounds
// up to 1024 and the sum must stop at the file's end.
Bytes level_bytes() {
    constexpr uint32_t kWidth = 40, kHeight = 24;
    Bytes level;
    be_put_bytes(level, 0, "LVL1", 4);
    be_put32(level, 4, 2);  // version
    be_put32(level, 8, kWidth << 16 | kHeight);
    be_put32(level, 12, kWidth * kHeight);
    uint32_t seed = 0x1F2E3D4C;
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
        seed = seed * 1103515245u + 12345u;
        level.push_back(uint8_t(seed >> 16));
    }
    const char name[] = "Plumbrook Hollow";
    level.insert(level.end(), name, name + sizeof name);
    return level;
}

std::vector<DiscFile> disc_files() {
    return {
        {"data/message.txt", text_bytes("Welcome to Plumbrook.\nThis file lives in files/data.\n")},
        {"data/levels/level1.bin", level_bytes()},
        {"readme.txt", text_bytes("Plumbrook demo disc, laid out by make_demo_disc.\n")},
    };
}

size_t align(size_t n, size_t a) { return (n + a - 1) / a * a; }

// The file-system table. Entries are in depth-first order with names sorted
// within each directory; a directory's end index closes it.
struct FstEntry {
    bool dir;
    uint32_t name_offset, word1, word2;  // file: disc offset, size; directory: parent, end
    const DiscFile* file;
};

struct FstNode {
    std::map<std::string, FstNode> children;
    const DiscFile* file = nullptr;
};

void fst_walk(const FstNode& node, uint32_t parent, std::vector<FstEntry>& entries, std::string& names) {
    for (const auto& [name, child] : node.children) {
        uint32_t index = uint32_t(entries.size());
        entries.push_back({child.file == nullptr, uint32_t(names.size()), 0, 0, child.file});
        names += name;
        names += '\0';
        if (child.file) continue;
        entries[index].word1 = parent;
        fst_walk(child, index, entries, names);
        entries[index].word2 = uint32_t(entries.size());
    }
}

struct Fst {
    std::vector<FstEntry> entries;
    std::string names;
    size_t size() const { return 12 * entries.size() + names.size(); }
};

Fst fst_tree(const std::vector<DiscFile>& files) {
    FstNode root;
    for (const DiscFile& f : files) {
        FstNode* node = &root;
        for (const auto& part : fs::path(f.path)) node = &node->children[part.string()];
        node->file = &f;
    }
    Fst fst;
    fst.entries.push_back({true, 0, 0, 0, nullptr});
    fst_walk(root, 0, fst.entries, fst.names);
    fst.entries[0].word2 = uint32_t(fst.entries.size());
    return fst;
}

Bytes fst_bytes(const Fst& fst) {
    Bytes out;
    for (size_t i = 0; i < fst.entries.size(); ++i) {
        const FstEntry& e = fst.entries[i];
        be_put32(out, 12 * i, (e.dir ? 0x01000000u : 0) | e.name_offset);
        be_put32(out, 12 * i + 4, e.word1);
        be_put32(out, 12 * i + 8, e.word2);
    }
    be_put_bytes(out, 12 * fst.entries.size(), fst.names.data(), fst.names.size());
    return out;
}

struct Layout {
    uint32_t dol_offset, fst_offset, fst_size, files_offset, files_end;
    int shift;  // a Wii disc stores its offsets and table sizes divided by 4
};

Bytes boot_bytes(const Layout& l, bool wii) {
    Bytes b(kBootSize, 0);
    be_put_bytes(b, 0, wii ? DEMO_WII_GAME_CODE : DEMO_GAME_CODE, 6);  // game code and maker
    be_put32(b, wii ? 0x18 : 0x1C, wii ? kWiiDiscMagic : kDiscMagic);
    be_put_bytes(b, 0x20, DEMO_GAME_NAME, sizeof DEMO_GAME_NAME - 1);
    be_put32(b, 0x420, l.dol_offset >> l.shift);
    be_put32(b, 0x424, l.fst_offset >> l.shift);
    const uint32_t fst_size = (l.fst_size + (1u << l.shift) - 1) >> l.shift;
    be_put32(b, 0x428, fst_size);
    be_put32(b, 0x42C, fst_size);  // the largest table of any disc of the set
    be_put32(b, 0x430, l.files_offset);
    be_put32(b, 0x434, l.files_end - l.files_offset);
    return b;
}

// The ticket: the signature type, its issuer and, in the part the title
// service hands out from 0x1D0, the ticket's and the title's identifiers.
Bytes ticket_bytes() {
    Bytes b(0x2A4, 0);
    be_put32(b, 0x000, 0x00010001);  // RSA-2048 signature (left empty)
    be_put_bytes(b, 0x140, "Root-CA00000001-XS00000003", 26);
    be_put32(b, 0x1D0, 0x0001D3E0);  // ticket identifier
    be_put32(b, 0x1D4, DEMO_WII_TITLE_LO);
    be_put32(b, 0x1DC, DEMO_WII_TITLE_HI);
    be_put32(b, 0x1E0, DEMO_WII_TITLE_LO);
    be_put16(b, 0x1E4, 0xFFFF);
    return b;
}

// The title metadata: the IOS the title runs on, its identifier and region,
// and one content, its executable.
Bytes tmd_bytes(size_t dol_size) {
    Bytes b(0x1E4 + 36, 0);
    be_put32(b, 0x000, 0x00010001);
    be_put_bytes(b, 0x140, "Root-CA00000001-CP00000004", 26);
    be_put32(b, 0x184, 0x00000001);  // system version: IOS ...
    be_put32(b, 0x188, DEMO_WII_IOS);
    be_put32(b, 0x18C, DEMO_WII_TITLE_HI);
    be_put32(b, 0x190, DEMO_WII_TITLE_LO);
    be_put32(b, 0x194, 1);       // title type
    be_put16(b, 0x198, 0x3031);  // group: the maker code "01"
    be_put16(b, 0x19C, 1);       // region: America
    be_put16(b, 0x1DE, 1);       // contents
    be_put32(b, 0x1E4, 0);       // content 0: identifier, index, type, size
    be_put16(b, 0x1E8, 0);
    be_put16(b, 0x1EA, 1);
    be_put32(b, 0x1EC, 0);
    be_put32(b, 0x1F0, uint32_t(dol_size));
    return b;
}

// disc/region.bin: the region word (America), then the age ratings.
Bytes region_bytes() {
    Bytes b(0x20, 0);
    be_put32(b, 0, 1);
    return b;
}

Bytes bi2_bytes() {
    Bytes b(kBi2Size, 0);
    be_put32(b, 0x04, 0x01800000);  // simulated memory size
    be_put32(b, 0x18, 1);           // region: America, matching the game code's "E"
    be_put32(b, 0x1C, 1);           // discs in the set
    be_put32(b, 0x20, 1);           // long file names
    return b;
}

// A header (build date, entry, size, trailer size) and a body that returns at once.
Bytes apploader_bytes() {
    Bytes b;
    be_put_bytes(b, 0, "2024/06/01\0\0\0\0\0\0", 16);
    be_put32(b, 0x10, 0x81200000);
    be_put32(b, 0x14, 0x20);
    be_put32(b, 0x18, 0);
    be_put32(b, 0x1C, 0);
    for (uint32_t at = 0; at < 0x20; at += 4) be_put32(b, 0x20 + at, at == 0x1C ? 0x4E800020 : 0x60000000);
    return b;
}

bool write_file(const fs::path& path, const void* data, size_t n) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(n));
    f.close();
    if (!f) std::fprintf(stderr, "make_demo_disc: cannot write %s\n", path.string().c_str());
    return bool(f);
}

bool write_file(const fs::path& path, const Bytes& b) { return write_file(path, b.data(), b.size()); }

// One disc folder: the GameCube disc, or the Wii disc with its title's files.
bool write_disc(const fs::path& disc, bool wii) {
    std::error_code ec;
    fs::remove_all(disc, ec);

    const std::vector<DiscFile> files = disc_files();
    Fst fst = fst_tree(files);
    if (fst.entries.size() != DEMO_FST_ENTRIES) {
        std::fprintf(stderr, "make_demo_disc: %zu table entries, the layout says %u\n", fst.entries.size(),
                     DEMO_FST_ENTRIES);
        return false;
    }
    const Bytes dol = demo_dol_image(wii), apploader = apploader_bytes();

    Layout l{};
    l.shift = wii ? 2 : 0;
    l.dol_offset = uint32_t(align(kApploaderOffset + apploader.size(), 0x100));
    l.fst_offset = uint32_t(align(l.dol_offset + dol.size(), 0x100));
    l.fst_size = uint32_t(fst.size());
    l.files_offset = uint32_t(align(l.fst_offset + l.fst_size, 0x8000));
    uint32_t at = l.files_offset;
    for (FstEntry& e : fst.entries) {
        if (e.dir) continue;
        e.word1 = at >> l.shift;
        e.word2 = uint32_t(e.file->bytes.size());
        at = uint32_t(align(at + e.word2, 0x100));
    }
    l.files_end = at;

    bool ok = write_file(disc / "sys" / "boot.bin", boot_bytes(l, wii)) &&
              write_file(disc / "sys" / "bi2.bin", bi2_bytes()) &&
              write_file(disc / "sys" / "apploader.img", apploader) &&
              write_file(disc / "sys" / "main.dol", dol) &&
              write_file(disc / "sys" / "fst.bin", fst_bytes(fst));
    for (const DiscFile& f : files) ok = ok && write_file(disc / "files" / f.path, f.bytes);
    if (wii)
        ok = ok && write_file(disc / "ticket.bin", ticket_bytes()) &&
             write_file(disc / "tmd.bin", tmd_bytes(dol.size())) &&
             write_file(disc / "disc" / "region.bin", region_bytes());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_disc OUTPUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    // Both discs share the executable's addresses, and so the symbols file.
    bool ok = write_disc(out / "disc", false) && write_disc(out / "wii" / "disc", true);
    const std::string symbols = demo_symbols_text();
    ok = ok && write_file(out / "symbols.tsv", symbols.data(), symbols.size());
    return ok ? 0 : 1;
}
