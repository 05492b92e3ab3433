// SYSCONF: "SCv0", an item count, the items' offsets, the items, zeros up to
// the "SCed" trailer in the last four bytes. Numbers are big-endian.
#include "wii/sysconf.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/core.h"

// Reads, defaults, edits and rewrites the console settings file. sysconf_prepare() drives the
// rest: it parses the file into a list of items, falls back to the default list when that fails,
// applies the options, and lays the list out again as an image that is compared with the file.
// Parser and serialiser must agree on the item layout: a byte with type and name length, the name,
// a length prefix for types 1 and 2, then the value.
bool g_sysconf_eurgb60 = false;

namespace {

constexpr size_t kTrailer = SYSCONF_SIZE - 4;  // "SCed"
// An offset up to here leaves room for the item's first byte and a name of one character.
constexpr size_t kMaxOffset = SYSCONF_SIZE - 2;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put16(uint8_t* p, size_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The value's length for the fixed-size types; 0 for the two with a length
// prefix and for types that do not exist.
size_t fixed_length(uint8_t type) {
    switch (type) {
    case 3: case 7: return 1;
    case 4: return 2;
    case 5: return 4;
    case 6: return 8;
    default: return 0;
    }
}

// The pointer leads into items and is valid only until the list changes.
const SysconfItem* find(const std::vector<SysconfItem>& items, const char* name) {
    for (const SysconfItem& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

// The item's one byte, or -1 when it is missing or not one byte long.
int byte_value(const std::vector<SysconfItem>& items, const char* name) {
    const SysconfItem* item = find(items, name);
    return item && item->data.size() == 1 ? item->data[0] : -1;
}

}  // namespace

bool sysconf_parse(const uint8_t* data, size_t size, std::vector<SysconfItem>& items) {
    items.clear();
    // The size is tested first, so memcmp never reads a short or empty buffer.
    if (size != SYSCONF_SIZE || std::memcmp(data, "SCv0", 4) != 0) return false;
    const size_t count = be16(data + 4);
    // There is one offset more than items; the last marks the end of the items.
    if (6 + 2 * (count + 1) > size) return false;
    for (size_t i = 0; i <= count; ++i)
        if (be16(data + 6 + 2 * i) > kMaxOffset) return false;
    for (size_t i = 0; i < count; ++i) {
        size_t at = be16(data + 6 + 2 * i);
        SysconfItem item;
        // The top three bits are the type, the low five the name's length less one: type 3 with
        // the name IPL.AR gives 0x65.
        item.type = data[at] >> 5;
        const size_t name_length = (data[at] & 0x1F) + 1u;
        ++at;
        if (at + name_length > size) return false;
        item.name.assign(reinterpret_cast<const char*>(data + at), name_length);
        at += name_length;
        size_t length = fixed_length(item.type);
        if (item.type == 1) {
            if (at + 2 > size) return false;
            // Lengths are stored less one, so 16 bits reach 65536; the 1121 bytes of BT.DINF are
            // stored as 1120.
            length = be16(data + at) + 1u;
            at += 2;
        } else if (item.type == 2) {
            if (at + 1 > size) return false;
            length = data[at] + 1u;
            at += 1;
        } else if (length == 0) {
            // Only type 0 gets here, and without a known length the value cannot be read.
            return false;
        }
        if (at + length > size) return false;
        // On a later failure the items read so far stay in the list, so callers must go by the
        // result.
        item.data.assign(data + at, data + at + length);
        items.push_back(std::move(item));
    }
    return true;
}

bool sysconf_serialise(const std::vector<SysconfItem>& items, std::vector<uint8_t>& image) {
    image.assign(SYSCONF_SIZE, 0);
    const size_t count = items.size();
    // The items start after the magic (4), the count (2) and count + 1 offsets: 14 items start at
    // 6 + 2 * 15 = 36.
    size_t at = 2 * count + 8;
    if (count > 0xFFFF || at > kTrailer) return false;
    std::memcpy(image.data(), "SCv0", 4);
    put16(&image[4], count);
    for (size_t i = 0; i < count; ++i) {
        const SysconfItem& item = items[i];
        const size_t length = item.data.size();
        const bool prefixed = item.type == 1 || item.type == 2;
        // Only a value the type can say the length of is written.
        if (item.name.empty() || item.name.size() > 32 || item.type < 1 || item.type > 7 || length == 0 ||
            (item.type == 1 && length > 0x10000) || (item.type == 2 && length > 0x100) ||
            (!prefixed && length != fixed_length(item.type)))
            return false;
        // Worked out before anything of the item is written, so no item runs into the trailer.
        // IPL.AR takes 1 + 6 + 0 + 1 = 8 bytes.
        const size_t end = at + 1 + item.name.size() + (item.type == 1 ? 2 : item.type == 2 ? 1 : 0) + length;
        if (end > kTrailer) return false;
        put16(&image[6 + 2 * i], at);
        image[at++] = uint8_t(item.type << 5 | (item.name.size() - 1));
        std::memcpy(&image[at], item.name.data(), item.name.size());
        at += item.name.size();
        if (item.type == 1) {
            put16(&image[at], length - 1);
            at += 2;
        } else if (item.type == 2) {
            image[at++] = uint8_t(length - 1);
        }
        std::memcpy(&image[at], item.data.data(), length);
        at += length;
    }
    // The extra offset points just past the last item.
    put16(&image[6 + 2 * count], at);
    std::memcpy(&image[kTrailer], "SCed", 4);
    return true;
}

// Used when no valid file is found: 16:9, English and IPL.E60 on. Each value has the length its
// type demands, or sysconf_serialise() would refuse the list.
std::vector<SysconfItem> sysconf_defaults() {
    return {
        {1, "BT.DINF", std::vector<uint8_t>(1121, 0)},
        {5, "BT.SENS", {0, 0, 0, 3}},
        {3, "BT.BAR", {1}},
        {3, "BT.SPKV", {0x58}},
        {3, "BT.MOT", {1}},
        {3, "IPL.LNG", {1}},
        {3, "IPL.AR", {1}},
        {3, "IPL.SND", {1}},
        {3, "IPL.PGS", {0}},
        {3, "IPL.E60", {1}},
        {3, "IPL.SSV", {1}},
        {3, "IPL.DH", {0}},
        {5, "IPL.CB", {0, 0, 0, 0}},
        {2, "IPL.IDL", {0, 1}},
    };
}

void sysconf_set_byte(std::vector<SysconfItem>& items, const char* name, uint8_t value) {
    for (SysconfItem& item : items) {
        if (item.name != name) continue;
        item.data.assign(1, value);
        // A fixed-size type of another length could not carry one byte.
        if (item.type != 1 && item.type != 2 && fixed_length(item.type) != 1) item.type = 3;
        return;
    }
    items.push_back({3, name, {value}});
}

bool sysconf_prepare(const std::string& nand_dir, const SysconfOptions& options) {
    const std::string folder = nand_dir + "/shared2/sys";
    const std::string path = folder + "/SYSCONF";
    const std::string host = rt_host_path(path);

    // One byte more than a SYSCONF holds, to tell a longer file from a whole one.
    std::vector<uint8_t> file(SYSCONF_SIZE + 1);
    size_t got = 0;
    if (FILE* f = std::fopen(host.c_str(), "rb")) {
        got = std::fread(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    file.resize(got);

    std::vector<SysconfItem> items;
    // A missing file leaves zero bytes, which fails the size test and so leads to the defaults
    // too.
    const bool defaults = !sysconf_parse(file.data(), file.size(), items);
    if (defaults) {
        rt_log("sysconf: %s is not a SYSCONF: writing a new one", path.c_str());
        items = sysconf_defaults();
    }
    if (options.aspect >= 0) sysconf_set_byte(items, "IPL.AR", uint8_t(options.aspect));
    if (options.language >= 0) sysconf_set_byte(items, "IPL.LNG", uint8_t(options.language));

    std::vector<uint8_t> image;
    if (!sysconf_serialise(items, image)) rt_die("sysconf: the items do not fit");
    const bool asked = options.aspect >= 0 || options.language >= 0;
    // A valid file is left alone when no option was given, even if its layout differs from the
    // image made here.
    if ((defaults || asked) && image != file) {
        // A first start on an empty NAND folder has none of its folders yet.
        pf_make_dirs(rt_host_path(folder));
        FILE* f = std::fopen(host.c_str(), "wb");
        bool written = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // Buffered bytes may reach the disk only at the close, so its failure counts as a failed
        // write.
        if (f && std::fclose(f) != 0) written = false;
        if (!written) rt_die("sysconf: cannot write %s", path.c_str());
    }

    // A valid file without any items counts as 60 Hz; one that merely lacks IPL.E60 does not.
    g_sysconf_eurgb60 = items.empty() || byte_value(items, "IPL.E60") == 1;
    const bool wide = byte_value(items, "IPL.AR") == 1;
    const int language = byte_value(items, "IPL.LNG");
    rt_log("sysconf: %s, language %u", wide ? "16:9" : "4:3", unsigned(language < 0 ? 1 : language));
    return wide;
}
