// Small extracted disc folders for the disc and boot tests: a header, a
// file-system table built from a list of entries, and files under files/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "tests/test_support.h"

inline std::string be32_bytes(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline void put32(std::string& b, size_t at, uint32_t v) { b.replace(at, 4, be32_bytes(v)); }

// One table entry after the root. Files: word1 = disc offset (before the shift),
// word2 = size. Directories: word2 = index of the first entry after it.
struct FstEntry {
    bool dir;
    std::string name;
    uint32_t word1, word2;
    std::optional<uint32_t> name_at = {};  // overrides where the name is said to be
};

struct FstOptions {
    std::optional<uint32_t> count = {};  // the root's entry count; default: all entries
    bool terminate_last_name = true;
    size_t pad_to = 0;                   // zero bytes appended up to this size
};

inline std::string fst_table(const std::vector<FstEntry>& entries, const FstOptions& o = {}) {
    std::string names;
    std::vector<uint32_t> name_at;
    for (const FstEntry& e : entries) {
        name_at.push_back(e.name_at.value_or(uint32_t(names.size())));
        names += e.name;
        names += '\0';
    }
    if (!o.terminate_last_name && !names.empty()) names.pop_back();

    std::string t;
    t += '\1';
    t += std::string(3, '\0') + be32_bytes(0) + be32_bytes(o.count.value_or(uint32_t(entries.size() + 1)));
    for (size_t i = 0; i < entries.size(); ++i) {
        const FstEntry& e = entries[i];
        t += char(e.dir ? 1 : 0);
        t += be32_bytes(name_at[i]).substr(1);
        t += be32_bytes(e.word1) + be32_bytes(e.word2);
    }
    t += names;
    if (t.size() < o.pad_to) t.resize(o.pad_to, '\0');
    return t;
}

struct DiscHeader {
    bool gamecube = true;
    std::string id = "GFKE01";
    uint32_t dol_offset = 0x3000;   // as stored: divided by 4 on a Wii disc
    uint32_t fst_offset = 0x2800;
    uint32_t fst_max = 0x1000;
};

inline std::string boot_header(const DiscHeader& h) {
    std::string b(0x440, '\0');
    b.replace(0, h.id.size(), h.id);
    if (h.gamecube) put32(b, 0x1C, 0xC2339F3D);
    else put32(b, 0x18, 0x5D1C9EA3);  // the Wii's own magic, which the disc code ignores
    put32(b, 0x420, h.dol_offset);
    put32(b, 0x424, h.fst_offset);
    put32(b, 0x42C, h.fst_max);
    return b;
}

// A DOL with one text section of `code` at `address` and that entry point.
inline std::string small_dol(uint32_t address, const std::string& code, uint32_t entry) {
    std::string d(0x100, '\0');
    put32(d, 0x00, 0x100);
    put32(d, 0x48, address);
    put32(d, 0x90, uint32_t(code.size()));
    put32(d, 0xE0, entry);
    return d + code;
}

// Writes sys/boot.bin and sys/fst.bin, and the given files relative to the folder.
inline void write_disc(const std::string& dir, const std::string& boot, const std::string& fst,
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
    write_file(dir + "/sys/boot.bin", boot);
    write_file(dir + "/sys/fst.bin", fst);
    for (const auto& [path, bytes] : files) write_file(dir + "/" + path, bytes);
}

// The bytes disc_read gives at an offset; anything it fails to fill reads as 'Z'.
inline std::string read_disc(uint64_t offset, size_t length) {
    std::string out(length, '\x5A');
    disc_read(offset, out.data(), length);
    return out;
}

// A disc of more files than the disc keeps open at once (fewer than 9000),
// 16 bytes each from 0x10000 on, written to dir; returns each file's path
// under the folder and its bytes.
inline std::vector<std::pair<std::string, std::string>> write_many_files_disc(const std::string& dir, int count) {
    std::vector<FstEntry> entries;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i) {
        char name[32], bytes[32];
        std::snprintf(name, sizeof name, "f%d.bin", i);
        std::snprintf(bytes, sizeof bytes, "file %d data!!", i + 1000);  // 16 bytes, as in the table
        entries.push_back({false, name, uint32_t(0x10000 + 16 * i), 16});
        files.push_back({std::string("files/") + name, bytes});
    }
    write_disc(dir, boot_header({}), fst_table(entries), files);
    return files;
}

// How many of the many-files disc's files, read twice over in order, did not read whole.
inline int many_files_read_wrong(const std::vector<std::pair<std::string, std::string>>& files) {
    int wrong = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < files.size(); ++i) wrong += read_disc(0x10000 + 16 * i, 16) != files[i].second;
    return wrong;
}
