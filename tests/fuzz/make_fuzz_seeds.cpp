// Writes the fuzz targets' seed corpora: the demo title's files where a target
// reads a file of that kind, small hand-made cases for the rest.
//   make_fuzz_seeds DEMO_GAME_DIR OUT  ->  OUT/<target>/<case>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Set once in main before a generator runs; seed() puts every path below it.
fs::path g_out;
// Starts true and is only ever cleared, by read() or seed(), so one failure anywhere turns main's
// exit status into 1 while the remaining seeds are still written.
bool g_ok = true;

// A file that cannot be opened is reported and gives an empty result instead of stopping the run.
// Callers must therefore cope with empty bytes, as disc_seeds does before it patches the boot
// header.
Bytes read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot read %s\n", path.c_str());
        g_ok = false;
    }
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Replaces a case of the same name, so a second run leaves no old tail behind. A stream that
// failed to open or write clears g_ok, while create_directories throws on failure and ends the
// run.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(g_out / target);
    std::ofstream f(g_out / target / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    g_ok = g_ok && bool(f);
}

// Takes the left side by value and appends to that copy, so neither operand changes and a chain of
// + gives the bytes in the order they are written.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copies by the string's length, so embedded NULs survive if the caller built the std::string with
// them. A bare literal ends at its first NUL.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Keeps only the low 16 bits. ax_seeds relies on this to take the low half of an address:
// 0x80200400 gives 04 00.
Bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// A repeatable pattern: fill(4, 1) is 1, 38, 75, 112. As 37 is odd, 256 bytes in a row all differ
// before the pattern repeats.
Bytes fill(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(first + 37 * i);
    return b;
}

// Graphics commands as the game writes them.
Bytes cp_load(uint8_t reg, uint32_t v) { return Bytes{0x08, reg} + be32(v); }
// The value field of a BP command is 24 bits wide, so the top byte of v is dropped.
Bytes bp_load(uint8_t reg, uint32_t v) { return {0x61, reg, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// The command stores the number of words less one, so four words are written as 3. An empty list
// would wrap to 255, and more than 256 words do not fit the single byte used here.
Bytes xf_load(uint16_t address, const std::vector<uint32_t>& words) {
    Bytes b{0x10, 0, uint8_t(words.size() - 1), uint8_t(address >> 8), uint8_t(address)};
    for (uint32_t w : words) b = b + be32(w);
    return b;
}
// The count is not checked against the vertex bytes. The caller must supply as many as the vertex
// format in force needs, or the reader takes the following commands for vertex data.
Bytes draw(uint8_t primitive, uint16_t count, const Bytes& vertices) {
    return Bytes{primitive} + be16(count) + vertices;
}

void disc_seeds(const fs::path& demo) {
    const fs::path sys = demo / "disc" / "sys";
    const Bytes boot = read(sys / "boot.bin"), bi2 = read(sys / "bi2.bin"), fst = read(sys / "fst.bin");
    seed("fuzz_dol", "demo_main.dol", read(sys / "main.dol"));
    // A header only: one text section and a BSS that covers it and runs past MEM1.
    Bytes dol(0x100, 0);
    // Overwrites four bytes in place, big-endian, without a bounds check; the buffer must already
    // reach at + 4.
    auto put = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // Text section 0: file offset 0x100, address 0x80003400, size 0x20. The offset equals the
    // header's size, so the 0x20 bytes appended below are the section's contents.
    put(dol, 0x00, 0x100), put(dol, 0x48, 0x80003400), put(dol, 0x90, 0x20);
    // The BSS runs from 0x817FF000 to 0x81801000, which is 0x1000 bytes beyond the end of MEM1 at
    // 0x81800000. The last word is the entry point, the start of the text section.
    put(dol, 0xD8, 0x817FF000), put(dol, 0xDC, 0x2000), put(dol, 0xE0, 0x80003400);
    seed("fuzz_dol", "bss_past_mem1.dol", dol + Bytes(0x20, 0x60));

    seed("fuzz_disc", "demo", boot + fst);
    // A Wii header and a table with a directory "d" holding "b", and "a" at the root.
    Bytes wii(boot.begin(), boot.end());
    // Offset 0x1C holds the GameCube magic word, and zeroing it stops the header from passing as a
    // GameCube disc. The size test keeps put() inside the vector when boot.bin could not be read.
    if (wii.size() >= 0x20) put(wii, 0x1C, 0);
    const Bytes table = Bytes{1, 0, 0, 0} + be32(0) + be32(4) +          // root, 4 entries
                        Bytes{0, 0, 0, 0} + be32(0x100) + be32(0x40) +  // "a"
                        Bytes{1, 0, 0, 2} + be32(0) + be32(4) +          // "d"
                        Bytes{0, 0, 0, 4} + be32(0x200) + be32(0x40) +  // "d/b"
                        text(std::string("a\0d\0b\0", 6));
    // Table entries are 12 bytes, and their name offsets 0, 2 and 4 point into the six string
    // bytes at the end. Directory "d" is entry 2 and gives 4 as the entry after its last child, so
    // entry 3, "b", belongs to it.
    seed("fuzz_disc", "wii_nested", wii + table);

    // The two-byte length tells the reader where bi2 ends, so bi2.bin must stay below 64 KiB. The
    // second case gives a length of 0 and goes straight on to the next field.
    seed("fuzz_boot", "demo", Bytes{0x0F} + boot + be16(uint32_t(bi2.size())) + bi2 + be32(2) + Bytes(0x190, 0));
    seed("fuzz_boot", "wii_pal", Bytes{0x0E} + wii + be16(0) + be32(2) + fill(0x190, 1));

    seed("fuzz_symbols", "demo.tsv", read(demo / "symbols.tsv"));
    // Rows at the limits of the number fields: with and without 0x, a negative start, size 0 and
    // the largest 32-bit size. The target names start + size - 1, which for 0x800031FF and
    // 4294967295 wraps to 0x800031FD in 32 bits, and for size 0 falls just below the start.
    seed("fuzz_symbols", "edges.tsv",
         text("start\tsize\ta\tkind\tb\tname\tdemangled\n"
              "0x80003100\t32\tx\t2\ty\tmain\t\r\n"
              "800031FF\t4294967295\tx\t2\ty\tlong\tlong(int)\n"
              "-1\t4\tx\t2\ty\tneg\t\n"
              "80004000\t0\tx\t2\ty\tempty\t\n"
              "80005000\t16\tx\t3\ty\tdata\t\n"));
}

void option_seeds() {
    // A one-character string, because a NUL inside a literal would end it early. It separates the
    // arguments in the cases below; settings text, if there is any, stands before the first one.
    const std::string z(1, '\0');
    seed("fuzz_options", "settings",
         text("face=label\ncard=0\nscale=2\ninput=pad\nvsync=1\naniso=8\naudio=0\naspect=16:9\n"
              "fullscreen=0\nbutton_icons=Auto\nfps_cap=60\n# comment=1\n"));
    // Covers CR LF, a comment that mentions a key, a key given twice, an indented key, a section
    // and an empty value.
    seed("fuzz_ini", "menu", text("vsync=1\r\n# vsync is on\nrumble = 1\nrumble = 0\n  scale = 2\n[x]\npad_z =\n"));
    // Starts with a UTF-8 byte order mark and ends without a newline. The space after \xBF also
    // ends the hex escape; a hex digit there would become part of it.
    seed("fuzz_ini", "indented", text("\xEF\xBB\xBF  vsync = 1\nvsync = 1"));
    // The same key appears in two sections, in different case and commented out, with mixed line
    // ends.
    seed("fuzz_keys_rewrite", "sections", text("A = Return\n[Classic Controller]\r\nzl = F\n#ZL = F\n[Remote]\nZL = F\n[Classic]\n"));
    seed("fuzz_options", "command_line",
         text(z + "--window" + z + "640x480" + z + "--quit-after" + z + "1.5e3" + z + "--language" + z + "fr" + z +
              "--watch" + z + "-1" + z + "--frames-ahead" + z + "0" + z + "--no-video" + z + "--dump" + z + "d"));
    // Ends with an option that lacks its value, after settings that the command line partly
    // repeats.
    seed("fuzz_options", "both",
         text("scale=auto\ninput = keyboard\n" + z + "--input" + z + "auto" + z + "--aspect" + z + "4:3" + z +
              "--module" + z + "m.dll" + z + "--ini" + z + "x.ini" + z + "--scale"));
}

void gx_seeds() {
    // Format 0: f32 position, RGBA8 colour 0, s16 coordinate 0 (scaled by 2^-8).
    const Bytes formats = cp_load(0x50, 0x200 | 0x2000) + cp_load(0x60, 1) +
                          cp_load(0x70, 0x9 | 5u << 14 | 1u << 21 | 3u << 22 | 8u << 25);
    // Each vertex takes 20 bytes: 12 of position, 4 of colour and 4 of coordinates. The products
    // are float bit patterns, 0x3F800000 for 1.0 and 0x40000000 for 2.0, giving the corners (0,0),
    // (1,0) and (0,2). With the 2^-8 scale, 0x100 * i is the coordinate i, and 0x80 is 0.5.
    Bytes vertices;
    for (int i = 0; i < 3; ++i)
        vertices = vertices + be32(0x3F800000 * (i & 1)) + be32(0x40000000 * (i >> 1)) + be32(0) +
                   Bytes{0xFF, uint8_t(80 * i), 0x40, 0xFF} + be16(0x100 * i) + be16(0x80);
    // An 8x8 RGB565 texture at k_data + 0x100, sampled by stage 0.
    const Bytes texture = bp_load(0x00, 1 | 1u << 10) + bp_load(0x28, 0 | 0 << 3 | 1 << 6) +
                          bp_load(0x80, 0) + bp_load(0x88, 7 | 7u << 10 | 4u << 20) +
                          bp_load(0x94, (0x01680100) >> 5) + bp_load(0xC0, 0x8F0) + bp_load(0xC1, 0x8F0);
    // Order matters: formats, matrix and texture state must be loaded before the draw that uses
    // them. The draw-done and copy writes come last, so they act on a finished triangle.
    const Bytes scene = formats + xf_load(0x1000, {0x3F800000, 0, 0, 0}) + bp_load(0x20, 0x123456) + texture +
                        draw(0x90, 3, vertices) + bp_load(0x45, 2) + bp_load(0x52, 0x4003);
    // Must reach past the texture: 8 x 8 texels of 2 bytes are 128 bytes, from 0x100 to 0x180 of
    // these 0x200.
    const Bytes guest = fill(0x200, 3);
    // The layout is a flag byte, a 16-bit length, that many bytes of guest memory, then the
    // command stream. This case has no guest memory.
    seed("fuzz_gx_stream", "off_scene", Bytes{0} + be16(0) + scene);
    seed("fuzz_gx_stream", "records_scene", Bytes{1} + be16(uint16_t(guest.size())) + guest + scene);
    // A display list in guest memory at k_data, called from the stream.
    const Bytes list = cp_load(0x70, 0x9) + bp_load(0x21, 0xABCDEF) + Bytes(21, 0);
    // The list is padded with 21 zero bytes, which are no-op commands, because 6 + 5 + 21 makes
    // 32, the size passed in the call. Display lists are sized in units of 32 bytes.
    seed("fuzz_gx_stream", "records_list",
         Bytes{1} + be16(uint16_t(list.size())) + list + Bytes{0x40} + be32(0x01680000) + be32(32));
    // Indexed positions from an array at k_data.
    const Bytes indexed = cp_load(0x50, 3u << 9) + cp_load(0x70, 0x9) + cp_load(0xA0, 0x01680000) +
                          cp_load(0xB0, 12) + draw(0x98, 4, be16(0) + be16(1) + be16(2) + be16(3));
    // Four positions with a stride of 12 need exactly the 48 bytes supplied; each vertex in the
    // stream is only a 16-bit index.
    seed("fuzz_gx_stream", "records_indexed", Bytes{1} + be16(48) + fill(48, 9) + indexed);
    // A list of 40 draws without vertex data, more records than are held for a hand-over.
    Bytes empty_draws;
    // Each draw is just its 3-byte header with the count 0xFFFF, and no cp_load comes before them,
    // so the whole list is 120 bytes.
    for (int i = 0; i < 40; ++i) empty_draws = empty_draws + Bytes{0x90, 0xFF, 0xFF};
    seed("fuzz_gx_stream", "records_list_past_the_limit",
         Bytes{1} + be16(uint16_t(empty_draws.size())) + empty_draws + Bytes{0x40} + be32(0x01680000) +
             be32(uint32_t(empty_draws.size())));

    // The renderer: events (burst, kind, a, b; 0 retrace, 1 peek, 2 copy to memory, 3 video interface
    // write), guest memory at k_data, then the stream. The command-stream cases first, without events.
    auto render_seed = [](const std::string& name, const Bytes& events, const Bytes& guest, const Bytes& stream) {
        // The first byte counts events, so there can be at most 255, and each must be exactly 8
        // bytes, as event() makes them. Guest memory has a 16-bit length and must stay below 64
        // KiB.
        seed("fuzz_render", name,
             Bytes{uint8_t(events.size() / 8)} + events + be16(uint16_t(guest.size())) + guest + stream);
    };
    auto event = [](uint16_t burst, uint8_t kind, uint8_t a, uint32_t b) { return be16(burst) + Bytes{kind, a} + be32(b); };
    render_seed("scene", {}, guest, scene);
    render_seed("list", {}, list, Bytes{0x40} + be32(0x01680000) + be32(32));
    render_seed("indexed", {}, fill(48, 9), indexed);
    render_seed("list_past_the_limit", {}, empty_draws,
                Bytes{0x40} + be32(0x01680000) + be32(uint32_t(empty_draws.size())));
    // A whole-EFB view: viewport 640 x 480 and scissor at the usual offset of 342, an identity position
    // matrix and an orthographic projection, colour and depth written.
    auto f32 = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // The projection scales by 0.1 and the viewport by 320 and -240 around the centre. A vertex at
    // x = -2 lands at 320 - 64 = 256 and one at x = 2 at 384; y covers 192 to 288. The scissor
    // offset register holds half of 342, hence 171, and the box is 640 x 528.
    const Bytes view = xf_load(0, {f32(1), 0, 0, 0, 0, f32(1), 0, 0, 0, 0, f32(1), 0}) +
                       xf_load(0x101A, {f32(320), f32(-240), f32(16777215), f32(342 + 320), f32(342 + 240),
                                        f32(16777215)}) +
                       xf_load(0x1020, {f32(0.1f), 0, f32(0.1f), 0, f32(-1), f32(-1), 1}) +
                       bp_load(0x20, 342u << 12 | 342u) + bp_load(0x21, (342u + 639) << 12 | (342u + 527)) +
                       bp_load(0x59, 171u << 10 | 171u) + bp_load(0x40, 0x17) + bp_load(0x41, 0x18);
    // Corners come in strip order: (-2,-2), (2,-2), (-2,2), (2,2). "three" is a copy taken before
    // the last is added, for draws of a single triangle.
    Bytes four, three;
    for (int i = 0; i < 4; ++i) {
        if (i == 3) three = four;
        four = four + be32(f32(float(4 * (i & 1) - 2))) + be32(f32(float(4 * (i >> 1) - 2))) + be32(0) +
               Bytes{0xFF, uint8_t(60 * i), 0x40, 0xFF} + be16(0x100 * i) + be16(0x80);
    }
    // All eight primitive opcodes. The low three bits of an opcode select the vertex format, so
    // these use format 0, the one "formats" sets up.
    const std::pair<uint8_t, const char*> primitives[] = {{0x80, "quads"},      {0x88, "quads_2"},
                                                          {0x90, "triangles"},  {0x98, "triangle_strip"},
                                                          {0xA0, "triangle_fan"}, {0xA8, "lines"},
                                                          {0xB0, "line_strip"}, {0xB8, "points"}};
    for (const auto& [primitive, name] : primitives)
        render_seed(std::string("draw_") + name, {}, {}, formats + view + draw(primitive, 4, four));
    // The EFB copied to an external frame buffer at 0x100000 that the video interface shows, cleared after.
    const Bytes xfb_copy = bp_load(0x49, 0) + bp_load(0x4A, 479u << 10 | 639u) + bp_load(0x4B, 0x100000 >> 5) +
                           bp_load(0x4F, 0x2040) + bp_load(0x50, 0x6080) + bp_load(0x51, 0x800000) +
                           bp_load(0x52, 0x4000 | 0x800);
    // The frame buffer address is split over two 16-bit registers, 0x1C high and 0x1E low. Bit 12
    // of the high half means the rest counts in 32-byte units: 0x8000 * 32 = 0x100000, the copy's
    // destination. The line stride is in the same unit, 40 * 32 = 1280 bytes for 640 pixels. In
    // the CPU picture below, 0x0B4000 * 32 = 0x01680000 and 2 * 32 = 64.
    const Bytes show_xfb = event(0, 3, 0x48, 40u << 8) + event(0, 3, 0x1E, 0x8000) + event(0, 3, 0x1C, 0x1000);
    render_seed("xfb_copy", show_xfb, {}, formats + view + draw(0x90, 3, three) + xfb_copy);
    // A picture the CPU wrote at k_data in the video interface's YUV layout, 64 bytes a line.
    render_seed("cpu_xfb", event(0, 3, 0x48, 2u << 8) + event(0, 3, 0x1E, 0x4000) + event(0, 3, 0x1C, 0x100B),
                fill(64 * 240, 17), Bytes(32, 0));
    // A draw, then colour and depth peeks of its pixels, before and after a second retrace.
    const Bytes peeks = event(0xFFFF, 1, 0, 240u << 12 | 320u << 2) + event(0xFFFF, 1, 0, 1u << 22 | 240u << 12) +
                        event(0xFFFF, 0, 0, 0) + event(0xFFFF, 1, 0, 10u << 12 | 10u << 2);
    // A peek encodes its pixel as y << 12 | x << 2, with bit 22 set for depth. The first two read
    // (320, 240); the one after the extra retrace reads (10, 10), outside the box the draw can
    // touch.
    render_seed("peek", peeks, {}, formats + view + draw(0x80, 4, four));
    // A 16 x 16 RGB565 texture copy at 0x200000 written back to guest memory, then drawn from.
    const Bytes texture_copy = bp_load(0x49, 8u << 10 | 8u) + bp_load(0x4A, 15u << 10 | 15u) +
                               bp_load(0x4B, 0x200000 >> 5) + bp_load(0x52, 4u << 4);
    // Samples the address the copy wrote to, with the same size and format: 15 is 16 less one in
    // both fields, and both give 0x200000 >> 5. Change one side and the other must follow.
    const Bytes from_copy = bp_load(0x00, 1 | 1u << 10) + bp_load(0x28, 1 << 6) + bp_load(0x80, 0) +
                            bp_load(0x88, 15 | 15u << 10 | 4u << 20) + bp_load(0x94, 0x200000 >> 5);
    render_seed("texture_copy", event(0xFFFF, 2, 0, 0), {},
                formats + view + draw(0x90, 3, three) + texture_copy + from_copy + draw(0x98, 4, four));
    // The same copy at physical address 0, written back.
    render_seed("texture_copy_at_0", event(0xFFFF, 2, 0, 0), {},
                formats + view + draw(0x90, 3, three) + bp_load(0x49, 0) + bp_load(0x4A, 15u << 10 | 15u) +
                    bp_load(0x4B, 0) + bp_load(0x52, 4u << 4));

    // Vertex decoding: format n, VCD, VAT A/B/C, matrix defaults, 16 arrays, count, then vertices.
    auto vertex_seed = [](const std::string& name, uint8_t n, uint32_t lo, uint32_t hi, uint32_t a, uint32_t b,
                          uint32_t c, uint16_t count, const Bytes& stream) {
        // The field order must match the reads in fuzz_vertex one for one, since nothing in the
        // bytes marks a field.
        Bytes s = Bytes{n} + be32(lo) + be32(hi) + be32(a) + be32(b) + be32(c) + be32(0x12345) + be32(0x678);
        // Each array gets its own 4 KiB block and its own stride, from 4 to 19 bytes, so a mix-up
        // of arrays changes what is read.
        for (int k = 0; k < 16; ++k) s = s + be32(0x01400000 + 0x1000 * k) + be32(4 + k);
        seed("fuzz_vertex", name, s + be16(count) + stream);
    };
    // A vertex is 1 byte of matrix index, 12 of position, 4 of colour and 4 of coordinates, 21 in
    // all. The 69 bytes given therefore hold the three that are asked for.
    vertex_seed("direct", 0, 0x200 | 0x2000 | 0x1, 1, 0x9 | 5u << 14 | 1u << 21 | 3u << 22 | 8u << 25, 0, 0, 3,
                Bytes{} + fill(3 * 23, 1));
    // Position and normal use 16-bit indices and the colour an 8-bit one. Bit 31 asks for separate
    // indices for normal, binormal and tangent. If 120 bytes are too few for four vertices, the
    // target lowers the count.
    vertex_seed("indexed_nbt3", 3, 3u << 9 | 3u << 11 | 2u << 13, 0x5555, 0x9 | 1u << 9 | 3u << 10 | 1u << 31,
                0x3FFFFFFF, 0x3FFFFFFF, 4, fill(4 * 30, 7));

    // Texture decoding: format, palette format, width, height, palette flag, palette, level.
    const uint8_t formats_all[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14};
    for (uint8_t f : formats_all) {
        const bool ci = f >= 8 && f <= 10;
        // Must agree with what gxtex_ci_entries gives for the format, because the target takes
        // that many palette entries before the level. The value for formats without a palette goes
        // unused.
        const size_t entries = f == 8 ? 16 : f == 9 ? 256 : 16384;
        // The target subtracts 1 from these fields, so 10 and 6 give a 9 x 5 level, which leaves
        // partly used blocks at the right and bottom edges. Palette byte 2 becomes format 1, and 0
        // becomes -1.
        Bytes s = Bytes{f, uint8_t(ci ? 2 : 0)} + be16(9 + 1) + be16(5 + 1) + Bytes{uint8_t(ci)};
        if (ci) s = s + fill(2 * entries, 5);
        seed("fuzz_texture", "format_" + std::to_string(f), s + fill(16 * 8 * 4, uint8_t(f)));
    }

    // Register sequences: flags, then (kind, page, offset, value) accesses.
    auto access = [](uint8_t kind, uint8_t page, uint16_t offset, uint32_t value) {
        return Bytes{kind, page} + be16(offset) + be32(value);
    };
    // Bit 0 marks a write and the bits above it give the size as a power of two: 1 for two bytes,
    // 2 for four. So w32 is 5 and r16 is 2.
    const uint8_t w16 = 1 << 1 | 1, w32 = 2 << 1 | 1, r16 = 1 << 1, r32 = 2 << 1;
    // The FIFO's base, end and write pointer are set before the write to the gather pipe at
    // 0x8000, which needs somewhere to put its data.
    seed("fuzz_mmio", "fifo_and_vi",
         Bytes{0} + access(w32, 0, 0x300C, 0x01600000) + access(w32, 0, 0x3010, 0x01610000) +
             access(w32, 0, 0x3014, 0x01600000) + access(w16, 0, 0x0002, 0x11) + access(w32, 0, 0x8000, 0x61200000) +
             access(r32, 0, 0x3000, 0) + access(w16, 0, 0x2002, 0x0101) + access(r16, 0, 0x202C, 0) +
             access(w32, 0, 0x3004, 0xFFFFFFFF) + access(w32, 1, 0x00C0, 0x10));
    // The control register at 0x601C is written last because it starts the transfer; command,
    // offset, lengths and memory address must be in place by then. The two reads then look at
    // status and control.
    seed("fuzz_mmio", "gamecube_disc_read",
         Bytes{1} + access(w32, 0, 0x6008, 0xA8000000) + access(w32, 0, 0x600C, 0) +
             access(w32, 0, 0x6010, 0x20) + access(w32, 0, 0x6014, 0x01000000) + access(w32, 0, 0x6018, 0x20) +
             access(w32, 0, 0x601C, 3) + access(r32, 0, 0x6000, 0) + access(r32, 0, 0x601C, 0));
}

// AX command lists: the dialect byte, then guest memory at 0x80200000 (the
// list, a voice's block, its samples and buffers), then as much ARAM.
void ax_seeds() {
    // The regions must not run into each other: the list has to end before 0x400, the voice block
    // before 0x1000 and the samples before 0x2000.
    constexpr uint32_t kWindow = 0x80200000, kHalf = 0x3000, kPb = 0x400, kSamples = 0x1000, kBufs = 0x2000;
    // An address is two 16-bit words, high half first, with the segment bits masked off: offset
    // 0x400 is 0x80200400 and becomes 0020 0400.
    auto addr = [](uint32_t offset) { return be16((kWindow + offset) >> 16 & 0x1FFF) + be16(kWindow + offset); };
    // Writes one voice block and its samples into mem. The two dialects place fields differently:
    // "running" is the index of the running flag and also picks the envelope's place, and "words"
    // is the block's length, where more than 98 means the Wii layout.
    auto voice = [&](Bytes& mem, int words, int running, uint32_t mixer, int mixer_words) {
        Bytes pb(size_t(words) * 2, 0);
        // The index counts 16-bit words, not bytes, and only the low half of v is stored; 32-bit
        // fields take two calls.
        auto put = [&](int word, uint32_t v) {
            pb[size_t(word) * 2] = uint8_t(v >> 8);
            pb[size_t(word) * 2 + 1] = uint8_t(v);
        };
        // The addresses count 16-bit samples, so the byte address is halved: 0x00201000 becomes
        // 0x00100800, stored as 0x0010 and 0x0800. The end, 0x3F further on, makes 64 samples,
        // just the 0x80 bytes copied in below.
        uint32_t first = ((kWindow + kSamples) & 0x1FFFFFFF) / 2;  // 16-bit PCM from main memory
        put(4, 1);                                          // linear conversion
        // A two-word mixer fills words 6 and 7. With one word, only word 6 may be written, as word
        // 7 is the GameCube block's running flag.
        if (mixer_words == 2) put(6, mixer >> 16);
        put(mixer_words == 2 ? 7 : 6, mixer);
        put(running, 1);
        bool wii = words > 98;
        for (int j = 0; j < (wii ? 12 : 9); ++j) {
            put((wii ? 10 : 9) + 2 * j, 0x4000);  // a volume and its ramp
            put((wii ? 11 : 10) + 2 * j, 0x10);
        }
        if (wii) put(9, 1);                                 // streamed
        put(running == 8 ? 53 : 50, 0x7FFF);                // envelope
        put(55, 1);                                         // loops
        put(56, 0x0A);
        put(57, first >> 16), put(58, first);
        put(59, (first + 0x3F) >> 16), put(60, first + 0x3F);
        put(61, first >> 16), put(62, first);
        put(79, 0x0800);
        // An integer part and a fraction of 65536: 1 + 0x2000 / 0x10000 = 1.125.
        put(83, 1), put(84, 0x2000);                        // ratio 1.125
        put(93, 1), put(95, 0x4000), put(96, 0x2000);       // low-pass
        // The commas keep all four calls under the if. These words exist only in the 160-word
        // block and would lie past the end of the 98-word one.
        if (wii) put(108, 1), put(109, 0xFF), put(110, 0x4000), put(111, 0x10);
        std::copy(pb.begin(), pb.end(), mem.begin() + kPb);
        Bytes samples = fill(0x80, 3);
        std::copy(samples.begin(), samples.end(), mem.begin() + kSamples);
    };
    Bytes gc(kHalf, 0);
    Bytes gc_list = be16(0) + addr(kBufs) + be16(2) + addr(kPb) + be16(3) + be16(4) + addr(kBufs) + addr(kBufs) +
                    be16(18) + be16(100) + be16(2) + addr(kBufs) + be16(14) + addr(kBufs) + addr(kBufs) + be16(15);
    std::copy(gc_list.begin(), gc_list.end(), gc.begin());
    voice(gc, 98, 7, 0x3FFF, 1);
    seed("fuzz_ax_list", "gamecube", Bytes{0} + gc + Bytes(kHalf, 0));
    Bytes wii(kHalf, 0);
    Bytes wii_list = be16(0) + addr(kBufs) + be16(4) + addr(kPb) + be16(1) + addr(kBufs) + be16(3) + addr(kBufs) +
                     be16(5) + addr(kBufs) + addr(kBufs) + be16(0x8000) + be16(8) + be16(2) + addr(kBufs) +
                     addr(kBufs) + be16(10) + be16(100) + be16(2) + addr(kBufs) + be16(11) + be16(0x8000) + be16(1) +
                     addr(kBufs) + addr(kBufs) + be16(12) + be16(0x4000) + be16(0) + addr(kBufs) + be16(13) +
                     addr(kBufs) + be32(0) + addr(kBufs) + be32(0) + be16(14);
    std::copy(wii_list.begin(), wii_list.end(), wii.begin());
    voice(wii, 160, 8, 0x3FFFFFFF, 2);
    seed("fuzz_ax_list", "wii", Bytes{1} + wii + Bytes(kHalf, 0));
}

// IOS requests: a data area of paths, a vector table and buffers, then the
// steps of the guest's IPC driver.
void ios_seeds() {
    Bytes area(0x500, 0);
    // Copies without a bounds check, so an entry must end within the area and clear of its
    // neighbours.
    auto place = [&](size_t at, const Bytes& b) { std::copy(b.begin(), b.end(), area.begin() + long(at)); };
    place(0x000, text("/dev/fs"));
    place(0x040, text("/dev/di"));
    place(0x080, text("/dev/es"));
    place(0x0C0, text("/tmp/a"));
    // The path sits 6 bytes into the block at 0x100 that the create request passes; the owner and
    // group fields before it stay zero.
    place(0x106, text("/tmp/a"));
    // This path and the next are 0x40 apart on purpose: the rename request passes 0x80 bytes from
    // 0x180, the old name followed by the new one.
    place(0x180, text("/out/canary"));
    place(0x1C0, text("/tmp/b"));
    place(0x200, text("/../outside/canary"));
    // Serves twice: as the command block of the disc request, and as the entry count of the
    // directory listing, far more than its 0x40-byte output buffer can hold.
    place(0x480, be32(0x70000000));
    // Pairs of address and length. The addresses are physical and only point into this area if it
    // is loaded at 0x00200000: 0x002000C0 is the "/tmp/a" placed above.
    place(0x300, be32(0x002000C0) + be32(64) + be32(0x00200400) + be32(4));
    place(0x340, be32(0x00200200) + be32(64) + be32(0x00200480) + be32(4) + be32(0x00200400) + be32(0x40) +
                     be32(0x00200484) + be32(4));
    const Bytes head = be16(uint32_t(area.size())) + area;
    // An argument is a tag byte and a 32-bit value: 1 for an offset into the area, 0 for a number
    // passed as it is.
    auto data = [](uint32_t offset) { return Bytes{1} + be32(offset); };
    auto raw = [](uint32_t v) { return Bytes{0} + be32(v); };
    // Commands are the IOS ones: 1 open, 2 close, 3 read, 4 write, 5 seek, 6 ioctl, 7 ioctlv. All
    // five arguments are always written, so every request is 31 bytes and unused ones need a z.
    auto request = [](uint32_t command, uint8_t fd, const Bytes& a0, const Bytes& a1, const Bytes& a2,
                      const Bytes& a3, const Bytes& a4) { return Bytes{0} + be32(command) + Bytes{fd} + a0 + a1 + a2 + a3 + a4; };
    // The driver's answer to one request: acknowledge, idle, take the reply.
    const Bytes round = Bytes{1} + be32(0x32) + Bytes{2, 3, 1} + be32(0x34) + Bytes{2};
    const Bytes z = raw(0);
    // A full life of one file: open /dev/fs, create, open, write 16 bytes, seek back, read them,
    // ask for its state and close. The round after each request lets its reply arrive before the
    // next one is sent.
    seed("fuzz_ios", "nand_file",
         head + request(1, 0, data(0x000), z, z, z, z) + round + request(6, 0, raw(9), data(0x100), raw(0x4A), data(0x400), raw(0x20)) +
             round + request(1, 0, data(0x0C0), raw(3), z, z, z) + round + request(4, 1, data(0x000), raw(16), z, z, z) +
             round + request(5, 1, z, z, z, z, z) + round + request(3, 1, data(0x400), raw(16), z, z, z) + round +
             request(6, 1, raw(11), z, z, data(0x400), raw(8)) + round + request(2, 1, z, z, z, z, z) + round);
    seed("fuzz_ios", "list_and_leave",
         head + request(1, 0, data(0x000), z, z, z, z) + round + request(7, 0, raw(4), raw(1), raw(1), data(0x300), z) +
             round + request(7, 0, raw(4), raw(2), raw(2), data(0x340), z) + round +
             request(6, 0, raw(7), data(0x180), raw(0x40), z, z) + round + request(6, 0, raw(8), data(0x180), raw(0x80), z, z) +
             round + request(1, 0, data(0x200), raw(3), z, z, z) + round + request(6, 0, raw(6), data(0x200), raw(0x40), data(0x400), raw(0x80)) + round);
    seed("fuzz_ios", "disc_and_title",
         head + request(1, 0, data(0x040), z, z, z, z) + round + request(1, 0, data(0x080), z, z, z, z) + round +
             request(6, 0, raw(0), data(0x480), raw(0x20), data(0x400), raw(0x20)) + round +
             request(7, 1, raw(13), z, raw(1), data(0x300), z) + round + request(7, 0, raw(0x8B), z, raw(1), data(0x300), z) +
             Bytes{4} + round);
}

// SYSCONF images: the fuzz target pads a short input that starts with "S" to a whole file.
Bytes sysconf_item(int type, const std::string& name, const Bytes& stored) {
    // Type in the top three bits and name length less one in the low five, so a name has 1 to 32
    // characters: type 3 with "IPL.AR" gives 0x65. Array data must already carry its own length,
    // also less one.
    return Bytes{uint8_t(type << 5 | (name.size() - 1))} + text(name) + stored;
}

void sysconf_seeds() {
    const std::vector<Bytes> items = {sysconf_item(1, "BT.DINF", be16(3) + fill(4, 1)),
                                      sysconf_item(5, "BT.SENS", be32(3)), sysconf_item(3, "IPL.AR", {1}),
                                      sysconf_item(3, "IPL.E60", {1}), sysconf_item(2, "IPL.IDL", {1, 0, 1}),
                                      sysconf_item(6, "IPL.SADR", fill(8, 7)), sysconf_item(4, "IPL.PC", be16(9))};
    Bytes head = text("SCv0") + be16(uint32_t(items.size()));
    Bytes body;
    // The first item follows the magic, the count, one offset per item and the closing offset: 4 +
    // 2 + 2 * 7 + 2 = 22. The first item is 14 bytes long, so the second starts at 36.
    uint32_t at = uint32_t(2 * items.size() + 8);
    for (const Bytes& i : items) {
        head = head + be16(at);
        at += uint32_t(i.size());
        body = body + i;
    }
    seed("fuzz_sysconf", "items", head + be16(at) + body);
    Bytes whole = head + be16(at) + body;
    // Leaves room for the four-byte end mark, making 0x4000 bytes in total. The "items" case has
    // no mark and gets zeros there from the target's padding.
    whole.resize(0x3FFC, 0);
    seed("fuzz_sysconf", "whole", whole + text("SCed"));
}

}  // namespace

// Shader list lines: a single BP token, a line of every token kind with CR LF,
// a comment, and lines that do not parse.
void shader_list_seeds() {
    seed("fuzz_shader_list", "single.txt", text("b00=0\n"));
    seed("fuzz_shader_list", "kinds.txt",
         text("# listed\r\nx1009=2 x103F=1 x1012=1 v=2 x100E=702 x1010=43 x100F=0 x1011=0 x1040=280 x1050=100 "
              "b00=10C01 bC0=8FAF0 bC1=8FF80 b10=1F0001 bC2=0 bC3=0 b11=0 b28=49 bF6=ABCDE bF7=0 bF8=0 bF9=0 bFA=0 "
              "bFB=0 bFC=0 bFD=0 bF3=3F0000 b27=3F b42=100 bF1=E00000 bE8=400\r\n"));
    // An unknown prefix, register numbers one past the end of the BP and XF ranges, a value of
    // nine hex digits, a double space and an empty line.
    seed("fuzz_shader_list", "bad.txt", text("q00=1\nb100=1\nx1058=0\nb00=123456789\nb00=1  b01=2\n\n"));
}

// Exits with 2 for wrong usage and 1 if any file could not be read or written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DEMO_GAME_DIR OUT\n");
        return 2;
    }
    g_out = argv[2];
    disc_seeds(argv[1]);
    option_seeds();
    gx_seeds();
    ax_seeds();
    ios_seeds();
    sysconf_seeds();
    shader_list_seeds();
    return g_ok ? 0 : 1;
}
