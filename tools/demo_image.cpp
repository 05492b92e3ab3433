// The demo title's DOL and its symbols file.
#include "tools/demo_image.h"

#include <cstdio>
#include <cstring>

#include "demo/demo_layout.h"

// Builds a demo title's DOL image and a matching symbol table in memory, both from the addresses
// and tables of the demo layout. One function per section fills a byte vector, with offsets
// counted from that section's load address. demo_dol_image then lays the sections one after
// another behind the header and records where each went. Numbers are stored big-endian through the
// put helpers, which end in be_put_bytes, where the vector grows as needed.
void be_put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    be_put_bytes(out, at, b, 4);
}

void be_put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    be_put_bytes(out, at, b, 2);
}

// Grows the vector to at + n when it is shorter, filling a gap with zeros, and otherwise
// overwrites in place; it doesn't shrink it. The source must not lie inside out, since growing may
// move its storage.
void be_put_bytes(std::vector<uint8_t>& out, size_t at, const void* bytes, size_t n) {
    if (out.size() < at + n) out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

namespace {

constexpr uint32_t kNop = 0x60000000, kBlr = 0x4E800020;
// The first section's place in the file; the last header field written, at 0xE0, fits below it.
constexpr size_t kHeader = 0x100;

// The load address and the contents without padding, which demo_dol_image adds.
struct Section {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// Rounds up to a multiple of 32: 33 becomes 64, while 32 and 0 stay.
size_t align32(size_t n) { return (n + 31) & ~size_t(31); }

// Each function's range: nops ending in blr. The game runs from the module;
// these words only give the text its size and shape.
Section text_section() {
    Section s{DEMO_TEXT, {}};
    for (int f = 0; f < int(DemoFn::count); ++f) {
        // Sizes must be multiples of 4 for the last word to become blr: with size 12, the words at
        // 0 and 4 are nops and the one at 8 is blr. Space between functions stays zero.
        uint32_t start = demo_fn(DemoFn(f)) - DEMO_TEXT, size = kDemoFns[f].size;
        for (uint32_t at = 0; at < size; at += 4) be_put32(s.bytes, start + at, at + 4 == size ? kBlr : kNop);
    }
    return s;
}

Section rodata_section() {
    // Allocated at full size, so the bytes around the strings are zeros and the section's length
    // doesn't depend on them.
    Section s{DEMO_RODATA, std::vector<uint8_t>(DEMO_RODATA_SIZE, 0)};
    for (int i = 0; i < int(DemoStr::count); ++i)
        be_put_bytes(s.bytes, demo_str(DemoStr(i)) - DEMO_RODATA, kDemoStrs[i], demo_strlen(kDemoStrs[i]));
    return s;
}

// The flag only picks the stage list; the rest of the section is the same for both consoles.
Section data_section(bool wii) {
    Section s{DEMO_DATA, std::vector<uint8_t>(DEMO_DATA_SIZE, 0)};
    // The order here is the order in the image. An initializer shorter than the count would still
    // compile and leave address 0 as a stage.
    const uint32_t stages[DEMO_STAGE_COUNT] = {
        demo_fn(DemoFn::stage_threads), demo_fn(DemoFn::stage_recreate), demo_fn(DemoFn::stage_finish),
        demo_fn(DemoFn::stage_video),   demo_fn(DemoFn::stage_scene),    demo_fn(DemoFn::stage_disc),
        demo_fn(DemoFn::stage_card),    demo_fn(DemoFn::stage_sound)};
    const uint32_t wii_stages[DEMO_WII_STAGE_COUNT] = {
        demo_fn(DemoFn::stage_threads), demo_fn(DemoFn::stage_recreate), demo_fn(DemoFn::stage_finish),
        demo_fn(DemoFn::stage_ios),     demo_fn(DemoFn::stage_wii_remote), demo_fn(DemoFn::stage_wii_classic),
        demo_fn(DemoFn::stage_wii_sound)};
    const uint32_t count = wii ? DEMO_WII_STAGE_COUNT : DEMO_STAGE_COUNT;
    // A count word, then one address per stage: stage 2 lies 4 + 4 * 2 = 12 bytes in.
    be_put32(s.bytes, DEMO_STAGES - DEMO_DATA, count);
    for (uint32_t i = 0; i < count; ++i)
        be_put32(s.bytes, DEMO_STAGES - DEMO_DATA + 4 + 4 * i, wii ? wii_stages[i] : stages[i]);
    be_put32(s.bytes, DEMO_BAD_CALLBACK - DEMO_DATA, DEMO_BAD_TARGET);
    for (uint32_t m = 0; m < 2; ++m)
        for (uint32_t w = 0; w < DEMO_VI_MODE_SIZE / 2; ++w)
            be_put16(s.bytes, DEMO_VI_MODES - DEMO_DATA + m * DEMO_VI_MODE_SIZE + 2 * w, kDemoViModes[m].words[w]);
    for (uint32_t i = 0; i < DEMO_TEXTURE_COUNT; ++i) {
        const DemoTexture& t = kDemoTextures[i];
        const size_t at = DEMO_TEXTURE_TABLE - DEMO_DATA + i * DEMO_TEXTURE_ENTRY;
        be_put32(s.bytes, at + DEMO_TEX_IMAGE, demo_texture_address(i));
        be_put32(s.bytes, at + DEMO_TEX_PALETTE, demo_palette_address(i));
        be_put16(s.bytes, at + DEMO_TEX_WIDTH, t.width);
        be_put16(s.bytes, at + DEMO_TEX_HEIGHT, t.height);
        // Written in one go from the format's offset, so these four byte fields must be adjacent
        // and in this order in the entry.
        const uint8_t bytes[4] = {t.format, t.levels, t.pattern, t.palette_format};
        be_put_bytes(s.bytes, at + DEMO_TEX_FORMAT, bytes, 4);
        be_put16(s.bytes, at + DEMO_TEX_TLUT_ENTRIES, t.palette_entries);
        be_put16(s.bytes, at + DEMO_TEX_TMEM, t.tmem);
    }
    return s;
}

Section sdata_section() {
    // Same order as the five words stored per entry below; the name goes in as the address of its
    // string in the read-only data.
    struct Row {
        uint32_t thread, entry, stack_top, stack_size;
        DemoStr name;
    };
    const Row rows[DEMO_TABLE_COUNT] = {
        {DEMO_THREAD_MAIN, 0, DEMO_MAIN_STACK_TOP, DEMO_MAIN_STACK_SIZE, DemoStr::name_main},
        {DEMO_THREAD_COUNTER, demo_fn(DemoFn::counter_thread), DEMO_COUNTER_STACK_TOP, DEMO_WORKER_STACK_SIZE,
         DemoStr::name_counter},
        {DEMO_THREAD_SPINNER, demo_fn(DemoFn::spinner_thread), DEMO_SPINNER_STACK_TOP, DEMO_WORKER_STACK_SIZE,
         DemoStr::name_spinner},
    };
    Section s{DEMO_SDATA, std::vector<uint8_t>(DEMO_SDATA_SIZE, 0)};
    be_put32(s.bytes, 0, DEMO_TABLE_MAGIC);
    be_put32(s.bytes, 4, DEMO_TABLE_COUNT);
    for (uint32_t i = 0; i < DEMO_TABLE_COUNT; ++i) {
        // Each row takes 20 bytes, so DEMO_TABLE_ENTRY must be at least that or rows would
        // overwrite each other.
        size_t at = DEMO_TABLE_ENTRIES - DEMO_SDATA + i * DEMO_TABLE_ENTRY;
        be_put32(s.bytes, at, rows[i].thread);
        be_put32(s.bytes, at + 4, rows[i].entry);
        be_put32(s.bytes, at + 8, rows[i].stack_top);
        be_put32(s.bytes, at + 12, rows[i].stack_size);
        be_put32(s.bytes, at + 16, demo_str(rows[i].name));
    }
    return s;
}

// The button prompts, each at its address.
Section prompts_section() {
    // Starts empty and grows with the two prompts. The icon has to end before the second prompt's
    // address, or its tail would be overwritten.
    Section s{DEMO_PROMPTS, {}};
    const std::vector<uint8_t> icon = demo_prompt_icon(), skip = demo_prompt_skip();
    be_put_bytes(s.bytes, DEMO_PROMPT_ICON - DEMO_PROMPTS, icon.data(), icon.size());
    be_put_bytes(s.bytes, DEMO_PROMPT_SKIP - DEMO_PROMPTS, skip.data(), skip.size());
    return s;
}

}  // namespace

std::vector<uint8_t> demo_dol_image(bool wii) {
    std::vector<uint8_t> dol(kHeader, 0);
    const Section text = text_section();
    // The position here picks the header slot: the first uses 0x1C, 0x64 and 0xAC, the second
    // 0x20, 0x68 and 0xB0.
    const Section data[] = {rodata_section(), data_section(wii), sdata_section(), prompts_section()};

    size_t at = kHeader;
    // Each call appends at the shared offset and moves it on, so the order of calls is the order
    // in the file. A first section of 0x21 bytes is recorded as 0x40, and the next starts at
    // 0x140.
    auto place = [&](const Section& s, size_t offset_field, size_t address_field, size_t size_field) {
        uint32_t size = uint32_t(align32(s.bytes.size()));
        be_put32(dol, offset_field, uint32_t(at));
        be_put32(dol, address_field, s.address);
        be_put32(dol, size_field, size);
        be_put_bytes(dol, at, s.bytes.data(), s.bytes.size());
        at += size;
        // Adds the padding that the recorded size already includes, also after the last section.
        dol.resize(at, 0);
    };
    place(text, 0x00, 0x48, 0x90);
    for (size_t i = 0; i < sizeof data / sizeof data[0]; ++i) place(data[i], 0x1C + 4 * i, 0x64 + 4 * i, 0xAC + 4 * i);
    // The zeroed memory has no bytes in the file, only an address and a size; the entry point
    // follows.
    be_put32(dol, 0xD8, DEMO_BSS);
    be_put32(dol, 0xDC, DEMO_BSS_END - DEMO_BSS);
    be_put32(dol, 0xE0, demo_fn(DemoFn::start));
    return dol;
}

// Gives one tab-separated row per function and data object under a heading row. The last column
// stays empty, so each row ends in a tab.
std::string demo_symbols_text() {
    std::string out = "address\tsize\tsection\ttype\tbinding\tname\tdemangled\n";
    char line[256];
    for (int f = 0; f < int(DemoFn::count); ++f) {
        // A name must leave room in the 256 bytes, as snprintf would cut the row and lose its
        // newline.
        std::snprintf(line, sizeof line, "%08X\t%u\t.text\t2\tg\t%s\t\n", demo_fn(DemoFn(f)), kDemoFns[f].size,
                      kDemoFns[f].name);
        out += line;
    }
    // Data objects carry another type: they name nothing in backtraces.
    struct Object {
        uint32_t address, size;
        const char *section, *name;
    };
    // A prompt's size is the distance to the next address, so it counts any gap after the prompt.
    const Object objects[] = {
        {DEMO_RODATA, DEMO_RODATA_SIZE, ".rodata", "demo_strings"},
        {DEMO_STAGES, 4 + 4 * DEMO_STAGE_COUNT, ".data", "demo_stages"},
        {DEMO_VI_MODES, 2 * DEMO_VI_MODE_SIZE, ".data", "demo_vi_modes"},
        {DEMO_TEXTURE_TABLE, DEMO_TEXTURE_COUNT * DEMO_TEXTURE_ENTRY, ".data", "demo_textures"},
        {DEMO_BSS, 3 * DEMO_THREAD_SIZE, ".bss", "demo_threads"},
        {DEMO_SDATA, DEMO_SDATA_SIZE, ".sdata", "demo_thread_table"},
        {DEMO_PROMPT_ICON, DEMO_PROMPT_SKIP - DEMO_PROMPT_ICON, ".data", "demo_prompt_icon"},
        {DEMO_PROMPT_SKIP, DEMO_PROMPTS_END - DEMO_PROMPT_SKIP, ".data", "demo_prompt_skip"},
    };
    for (const Object& o : objects) {
        std::snprintf(line, sizeof line, "%08X\t%u\t%s\t1\tg\t%s\t\n", o.address, o.size, o.section, o.name);
        out += line;
    }
    return out;
}
