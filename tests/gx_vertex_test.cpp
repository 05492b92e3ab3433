// Vertex formats and decoding: vertex sizes and decoded values for every
// component and colour format, direct and indexed attributes, NBT normals,
// matrix indices, defaults, and the fields of all eight texture coordinates.
// Register fields are set here from the CP layout, independently of the decoder.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gx/gx_vertex.h"
#include "platform/platform.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "tests/test_support.h"

namespace {

// Guest RAM owned by this file, for the attribute arrays.
constexpr uint32_t k_arrays = 0x81400000;

// The two-bit type codes as they go into the descriptor words cp[0x50] and cp[0x60]. DIRECT puts
// the data itself in the stream; IDX8 and IDX16 put a one- or two-byte element number there
// instead.
constexpr uint32_t NONE = 0, DIRECT = 1, IDX8 = 2, IDX16 = 3;

// Array numbers of the attributes.
constexpr int ARR_POS = 0, ARR_NRM = 1, ARR_COL0 = 2, ARR_COL1 = 3, ARR_TEX0 = 4;

using Raw = std::vector<uint8_t>;

// Replaces bits first..first+width-1 and leaves the rest of the word alone, so the setters below
// can be called in any order on one register. A value too wide for its field is cut by the mask.
// put(w, 9, 2, 3) uses mask 0x600. The shift is done in 64 bits so that a width of 32 would also
// give a full mask.
void put(uint32_t& word, int first, int width, uint32_t value) {
    const uint32_t mask = uint32_t((uint64_t(1) << width) - 1) << first;
    word = (word & ~mask) | ((value << first) & mask);
}

// The parts are joined into a new vector before it is returned, which is why the tests can write
// stream = cat({stream, ...}) to append.
Raw cat(std::initializer_list<Raw> parts) {
    Raw out;
    for (const Raw& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Guest data is big-endian. Only the low 16 bits are kept, so a negative number converted to
// uint32_t yields its two's complement: -16384 becomes C0 00.
Raw be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Raw be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Bytes per component of formats 0..7.
constexpr uint32_t k_comp_size[8] = {1, 1, 2, 2, 4, 4, 4, 4};
// Bytes per colour of formats 0..7.
constexpr uint32_t k_color_size[8] = {2, 3, 4, 2, 3, 4, 4, 4};

// Where texture coordinate k keeps its fields: (table, first bit) of the
// element count, the format and the fixed-point shift; tables 0 A, 1 B, 2 C.
struct TexBits {
    // The three fields of one coordinate need not share a register: coordinate 4 has its count at
    // bit 27 and its format at bit 28 of table B, but its shift at bit 0 of table C.
    int elem_table, elem_bit, fmt_table, fmt_bit, frac_table, frac_bit;
} const k_tex_bits[8] = {
    {0, 21, 0, 22, 0, 25}, {1, 0, 1, 1, 1, 4},    {1, 9, 1, 10, 1, 13},  {1, 18, 1, 19, 1, 22},
    {1, 27, 1, 28, 2, 0},  {2, 5, 2, 6, 2, 9},    {2, 14, 2, 15, 2, 18}, {2, 23, 2, 24, 2, 27},
};

// Text for failure messages, since a bytewise comparison cannot tell which field differs. n is the
// running write offset; snprintf returns the length it wanted to write, so the offsets hold only
// while the whole text fits in the buffer. A new field of GVtx should be printed here too.
std::string dump(const GVtx& v) {
    char line[2048];
    int n = std::snprintf(line, sizeof line, "pos %g %g %g | nrm %g %g %g | bin %g %g %g | tan %g %g %g | tex",
                          v.pos[0], v.pos[1], v.pos[2], v.normal[0], v.normal[1], v.normal[2], v.binormal[0],
                          v.binormal[1], v.binormal[2], v.tangent[0], v.tangent[1], v.tangent[2]);
    for (int k = 0; k < 8; ++k) n += std::snprintf(line + n, sizeof line - n, " %g,%g", v.tex[k][0], v.tex[k][1]);
    n += std::snprintf(line + n, sizeof line - n, " | col");
    for (int c = 0; c < 2; ++c)
        n += std::snprintf(line + n, sizeof line - n, " %02X%02X%02X%02X", v.color[c][0], v.color[c][1],
                           v.color[c][2], v.color[c][3]);
    n += std::snprintf(line + n, sizeof line - n, " | mtx %02X", v.pos_mtx);
    for (int k = 0; k < 8; ++k) n += std::snprintf(line + n, sizeof line - n, " %02X", v.tex_mtx[k]);
    // The reserved bytes take part in the memcmp of expect_vertex, so a difference in them has to
    // be visible as well.
    std::snprintf(line + n, sizeof line - n, " | rsv %02X%02X%02X", v.reserved[0], v.reserved[1], v.reserved[2]);
    return line;
}

// What one decode() gives back: the vertex size in bytes computed from the format, the attribute
// mask returned by the decoder, and the output vertices.
struct Decoded {
    uint32_t size;
    uint8_t mask;
    std::vector<GVtx> v;
};

class GxVertex : public testing::Test {
public:
    // The register image handed to gx_vtx_format. It starts as zeros in each test because
    // googletest builds a new fixture per test; tests that loop over cases clear it themselves, or
    // fields of the previous case would linger.
    uint32_t cp[256] = {};
    // Selects one of the eight registers in each of the three tables. table() and decode() both
    // read it, so the setters and the decoder stay on the same format.
    int fmt = 0;   // the vertex format in use

    // g_mem is indexed by guest address. The 1 MiB cleared here covers the array elements based on
    // k_arrays, the furthest being index 0xFFFF with stride 8, at offset 0x7FFF8.
    void SetUp() override {
        test_guest_memory();
        std::memset(g_mem + k_arrays, 0, 0x100000);
    }

    // Tables A, B and C start at 0x70, 0x80 and 0x90. The reference lets put() change the register
    // in place; with fmt 2, table(1) is cp[0x82].
    uint32_t& table(int t) { return cp[0x70 + 0x10 * t + fmt]; }

    // Any element count other than 3 clears the count bit and so means two components. The type
    // goes to the descriptor, the other three fields to table A.
    void position(uint32_t type, int elements, int format, int frac) {
        put(cp[0x50], 9, 2, type);
        put(table(0), 0, 1, elements == 3);
        put(table(0), 1, 3, format);
        put(table(0), 4, 5, frac);
    }
    // Both flags are written on each call, so leaving them out turns NBT and the three-index mode
    // off again rather than keeping the earlier setting.
    void normal(uint32_t type, int format, bool nbt = false, bool index3 = false) {
        put(cp[0x50], 11, 2, type);
        put(table(0), 9, 1, nbt);
        put(table(0), 10, 3, format);
        put(table(0), 31, 1, index3);
    }
    // The type fields are two bits apart, at bits 13 and 15 of cp[0x50]; the format fields sit at
    // bits 14 and 18 of table A.
    void color(int c, uint32_t type, int format) {
        put(cp[0x50], 13 + 2 * c, 2, type);
        put(table(0), c ? 18 : 14, 3, format);
    }
    // The type field is two bits per coordinate in cp[0x60], so coordinate 7 uses bits 14 and 15.
    // The rest goes wherever k_tex_bits says, in up to two tables of the current fmt.
    void tex(int k, uint32_t type, int elements, int format, int frac) {
        const TexBits& b = k_tex_bits[k];
        put(cp[0x60], 2 * k, 2, type);
        put(table(b.elem_table), b.elem_bit, 1, elements == 2);
        put(table(b.fmt_table), b.fmt_bit, 3, format);
        put(table(b.frac_table), b.frac_bit, 5, frac);
    }
    // k is one of the ARR_ numbers; texture coordinate 7 is array 11, with its base in cp[0xAB]
    // and its stride in cp[0xBB].
    void array(int k, uint32_t base, uint32_t stride) {
        cp[0xA0 + k] = base;
        cp[0xB0 + k] = stride;
    }

    // A vertex before its stream data: zeros, white colours, default matrices.
    GVtx blank() const {
        // Reads cp, so call it after the matrix registers have been set. Clearing the whole struct
        // first also fixes the reserved bytes, which the comparison includes.
        GVtx v;
        std::memset(&v, 0, sizeof v);
        std::memset(v.color, 255, sizeof v.color);
        v.pos_mtx = uint8_t(cp[0x30] & 63);
        // cp[0x30] holds the position matrix in bits 0..5 and texture matrices 0..3 above it, the
        // last at bits 24..29. Matrices 4..7 start again at bit 0 of cp[0x40].
        for (int k = 0; k < 4; ++k) {
            v.tex_mtx[k] = uint8_t(cp[0x30] >> (6 + 6 * k) & 63);
            v.tex_mtx[4 + k] = uint8_t(cp[0x40] >> (6 * k) & 63);
        }
        return v;
    }

    // Decodes `count` vertices from the stream given, in a buffer of exactly
    // that size, into output filled with garbage.
    Decoded decode(const Raw& stream, uint32_t count) {
        // The format is derived from the registers at this moment, so all setters must have run
        // before decode().
        const VtxFmt f = gx_vtx_format(cp, fmt);
        // A heap block of exactly the stream's size has no spare capacity behind it, so a memory
        // checker can notice a decoder that reads beyond the last vertex.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[stream.size()]);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!stream.empty()) std::memcpy(bytes.get(), stream.data(), stream.size());
        Decoded d{gx_vtx_size(f), 0, std::vector<GVtx>(count)};
        // With 0xCD in each output byte, a field that the decoder leaves unwritten differs from
        // the expected zero or default instead of passing by luck.
        std::memset(d.v.data(), 0xCD, count * sizeof(GVtx));
        d.mask = decode_vertices(f, bytes.get(), count, d.v.data());
        return d;
    }

    // One vertex's bytes, decoded as the first of two copies.
    Decoded decode_twice(const Raw& vertex) {
        // The second copy checks the step from vertex to vertex: if the decoder advanced by a
        // wrong size, vertex 1 would start at the wrong byte and differ from vertex 0.
        return decode(cat({vertex, vertex}), 2);
    }
};

// Compares bytes, not values, so reserved bytes count and -0 differs from 0. Expected vertices
// must therefore start from cleared memory and hold the exact float bits. dump() runs only when
// the comparison fails.
void expect_vertex(const GVtx& got, const GVtx& want) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "got  " << dump(got) << "\nwant " << dump(want);
}

// Holds each decoded vertex against the same expected one, which suits decode_twice and absent
// attributes. Streams with differing vertices need expect_vertex per element.
void expect_all(const Decoded& d, const GVtx& want) {
    for (size_t i = 0; i < d.v.size(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        expect_vertex(d.v[i], want);
    }
}

// Three components of one format, as bytes and as the values they stand for.
struct ComponentCase {
    // For the integer formats 0..3, want is the raw number divided by 2^frac: byte 200 with frac 3
    // gives 25, and signed byte 0x81 with frac 2 gives -127 / 4 = -31.75. The values are exactly
    // representable, as the bytewise comparison needs.
    int format, frac;
    Raw raw;
    float want[3];
};

const std::vector<ComponentCase>& component_cases() {
    static const std::vector<ComponentCase> cases = {
        {0, 0, {0xFF, 0x00, 0x7F}, {255, 0, 127}},
        {0, 3, {200, 8, 1}, {25, 1, 0.125f}},
        {1, 0, {0x80, 0x7F, 0xFF}, {-128, 127, -1}},
        {1, 2, {0xFE, 0x06, 0x81}, {-0.5f, 1.5f, -31.75f}},
        {2, 0, cat({be16(0x1234), be16(0xFFFF), be16(1)}), {4660, 65535, 1}},
        {2, 4, cat({be16(0xFFFF), be16(0x0010), be16(0x8000)}), {4095.9375f, 1, 2048}},
        {3, 8, cat({be16(0xFF00), be16(0x0180), be16(0x8000)}), {-1, 1.5f, -128}},
        {3, 15, cat({be16(0x4000), be16(0xC000), be16(0x0001)}), {0.5f, -0.5f, 1.0f / 32768}},
        {3, 31, cat({be16(0x4000), be16(0x7FFF), be16(0x8000)}),
         {std::ldexp(1.0f, -17), 32767 * std::ldexp(1.0f, -31), -std::ldexp(1.0f, -16)}},
        // Floats are taken as they are, whatever the shift; 5..7 read as floats.
        {4, 7, cat({be32(0x3FC00000), be32(0xC0100000), be32(0x7F7FFFFF)}), {1.5f, -2.25f, FLT_MAX}},
        {5, 3, cat({be32(0x42280000), be32(0xBF800000), be32(0x3E800000)}), {42, -1, 0.25f}},
        {6, 31, cat({be32(0x3E800000), be32(0x42280000), be32(0x00000000)}), {0.25f, 42, 0}},
        {7, 1, cat({be32(0xBF800000), be32(0x3FC00000), be32(0x42280000)}), {-1, 1.5f, 42}},
    };
    return cases;
}

// The first n components of a case's bytes.
Raw first_components(const ComponentCase& c, int n) {
    // raw holds three components, while positions may use two and texture coordinates one or two.
    // For format 2 and n = 2 this keeps 4 of the 6 bytes.
    return Raw(c.raw.begin(), c.raw.begin() + n * k_comp_size[c.format]);
}

TEST_F(GxVertex, PositionsInEveryComponentFormat) {
    for (const ComponentCase& c : component_cases()) {
        for (int elements : {3, 2}) {
            SCOPED_TRACE("format " + std::to_string(c.format) + " frac " + std::to_string(c.frac) + ", " +
                         std::to_string(elements) + " elements");
            // Without this, the fields of the previous case would still be set and could hide a
            // missing one.
            std::memset(cp, 0, sizeof cp);
            position(DIRECT, elements, c.format, c.frac);
            const Decoded d = decode_twice(first_components(c, elements));
            EXPECT_EQ(d.size, elements * k_comp_size[c.format]);
            // A position has no mask bit; the mask reports colours, normals and NBT.
            EXPECT_EQ(d.mask, 0);
            GVtx want = blank();
            for (int i = 0; i < elements; ++i) want.pos[i] = c.want[i];   // z stays 0 for two
            expect_all(d, want);
        }
    }
}

// One coordinate is enabled at a time and the other seven are expected to stay zero, so a value
// that lands in a neighbouring slot, or a format read from a neighbour's field, shows up.
TEST_F(GxVertex, TextureCoordinatesInEveryFormatAndSlot) {
    for (const ComponentCase& c : component_cases()) {
        for (int k = 0; k < 8; ++k) {
            for (int elements : {2, 1}) {
                SCOPED_TRACE("coordinate " + std::to_string(k) + " format " + std::to_string(c.format) + " frac " +
                             std::to_string(c.frac) + ", " + std::to_string(elements) + " elements");
                std::memset(cp, 0, sizeof cp);
                tex(k, DIRECT, elements, c.format, c.frac);
                const Decoded d = decode_twice(first_components(c, elements));
                EXPECT_EQ(d.size, elements * k_comp_size[c.format]);
                GVtx want = blank();
                for (int i = 0; i < elements; ++i) want.tex[k][i] = c.want[i];   // t stays 0 for one
                expect_all(d, want);
            }
        }
    }
}

// Normals have fixed scales: 1/64 for 8-bit, 1/16384 for 16-bit components.
struct NormalCase {
    // There is no shift here, unlike in ComponentCase. Unsigned byte 128 gives 128 / 64 = 2, and
    // signed 0xC000 gives -16384 / 16384 = -1.
    int format;
    Raw raw;
    float want[3];
};
const NormalCase k_normal_cases[] = {
    {0, {64, 128, 32}, {1, 2, 0.5f}},
    {1, {0xC0, 0x40, 0x20}, {-1, 1, 0.5f}},
    {2, cat({be16(0x4000), be16(0x8000), be16(0x2000)}), {1, 2, 0.5f}},
    {3, cat({be16(0xC000), be16(0x4000), be16(0x1000)}), {-1, 1, 0.25f}},
    {4, cat({be32(0x3FC00000), be32(0xC0100000), be32(0x42280000)}), {1.5f, -2.25f, 42}},
    {5, cat({be32(0x42280000), be32(0xBF800000), be32(0x3E800000)}), {42, -1, 0.25f}},
    {6, cat({be32(0x3E800000), be32(0x3FC00000), be32(0xBF800000)}), {0.25f, 1.5f, -1}},
    {7, cat({be32(0xBF800000), be32(0x3E800000), be32(0x42280000)}), {-1, 0.25f, 42}},
};

TEST_F(GxVertex, NormalsAndDirectNbtInEveryFormat) {
    for (const NormalCase& c : k_normal_cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const uint32_t cs = k_comp_size[c.format];
        // Cuts component i out of the raw bytes, so the same three values can be written again in
        // another order.
        auto comp = [&](int i) { return Raw(c.raw.begin() + i * cs, c.raw.begin() + (i + 1) * cs); };

        std::memset(cp, 0, sizeof cp);
        position(DIRECT, 3, 3, 31);   // a shifted position must not shift the normal
        normal(DIRECT, c.format);
        const Raw pos = cat({be16(0x4000), be16(0), be16(0)});
        Decoded d = decode_twice(cat({pos, c.raw}));
        // Six bytes belong to the position: three 16-bit components.
        EXPECT_EQ(d.size, 6 + 3 * cs);
        EXPECT_EQ(d.mask, VTX_HAS_NORMAL);
        GVtx want = blank();
        want.pos[0] = std::ldexp(1.0f, -17);
        for (int i = 0; i < 3; ++i) want.normal[i] = c.want[i];
        expect_all(d, want);

        // Normal, binormal and tangent inline: the components in rotated orders.
        normal(DIRECT, c.format, true);
        // If the normal is (a, b, c), the binormal is sent as (b, c, a) and the tangent as (c, a,
        // b). The three vectors differ, so swapping two of them or reading one of them twice fails
        // the comparison.
        d = decode_twice(cat({pos, c.raw, comp(1), comp(2), comp(0), comp(2), comp(0), comp(1)}));
        EXPECT_EQ(d.size, 6 + 9 * cs);
        EXPECT_EQ(d.mask, VTX_HAS_NORMAL | VTX_HAS_NBT);
        for (int i = 0; i < 3; ++i) {
            // Follows the rotation in the stream: component 0 of the binormal is component 1 of
            // the normal, and component 0 of the tangent is component 2. The normal and position
            // expected above still hold.
            want.binormal[i] = c.want[(i + 1) % 3];
            want.tangent[i] = c.want[(i + 2) % 3];
        }
        expect_all(d, want);
    }
}

struct ColorCase {
    int format;
    Raw raw;
    uint8_t want[4];
};
// Short channels are widened by repeating their top bits. In 0x8410, red is 16 of 5 bits, giving
// 16 << 3 | 16 >> 2 = 132, and green is 32 of 6 bits, giving 32 << 2 | 32 >> 4 = 130. A 4-bit
// channel is multiplied by 17. Formats without alpha give 255.
const ColorCase k_color_cases[] = {
    {0, {0xF8, 0x00}, {255, 0, 0, 255}},
    {0, {0x07, 0xE0}, {0, 255, 0, 255}},
    {0, {0x00, 0x1F}, {0, 0, 255, 255}},
    {0, {0x84, 0x10}, {132, 130, 132, 255}},
    {1, {0x01, 0x02, 0x03}, {1, 2, 3, 255}},
    {2, {0x01, 0x02, 0x03, 0x04}, {1, 2, 3, 255}},   // the fourth byte is skipped
    {3, {0x12, 0x34}, {17, 34, 51, 68}},
    {3, {0xF0, 0x0F}, {255, 0, 0, 255}},
    {4, {0xFC, 0x08, 0x01}, {255, 0, 130, 4}},
    {4, {0x03, 0xF0, 0x3F}, {0, 255, 0, 255}},
    {5, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}},
    {6, {0xAA, 0xBB, 0xCC, 0xDD}, {0xAA, 0xBB, 0xCC, 0xDD}},
    {7, {0x01, 0x80, 0xFE, 0x00}, {0x01, 0x80, 0xFE, 0x00}},
};

TEST_F(GxVertex, ColoursInEveryFormatInBothSlots) {
    const Raw marker = {9, 8, 7, 6};   // RGBA8888 in the other slot
    for (const ColorCase& c : k_color_cases) {
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE("format " + std::to_string(c.format) + " slot " + std::to_string(slot));
            std::memset(cp, 0, sizeof cp);
            color(slot, DIRECT, c.format);
            color(1 - slot, DIRECT, 5);
            // Colour 0 comes before colour 1 in the stream whichever slot is being tested, so the
            // marker goes second for slot 0 and first for slot 1. When it is second it also shows
            // that the tested format consumed the right number of bytes.
            const Decoded d = decode_twice(slot == 0 ? cat({c.raw, marker}) : cat({marker, c.raw}));
            EXPECT_EQ(d.size, k_color_size[c.format] + 4);
            EXPECT_EQ(d.mask, VTX_HAS_COLOR0 | VTX_HAS_COLOR1);
            GVtx want = blank();
            std::memcpy(want.color[slot], c.want, 4);
            std::memcpy(want.color[1 - slot], marker.data(), 4);
            expect_all(d, want);
        }
    }
}

// Any attribute can come from an array: each is set up indexed, its element
// written where the address rule puts it, and the decoded vertex checked.
struct IndexedAttr {
    // enable sets the registers for the index type it is given, and expect changes a blank vertex
    // to what element should decode to. The test itself fills in the array's base and stride.
    const char* name;
    int array;
    std::function<void(GxVertex&, uint32_t type)> enable;
    Raw element;
    std::function<void(GVtx&)> expect;
};

// at is written out by hand instead of being computed by a helper: the base moved to its cached
// mirror, plus index times stride.
struct ArrayCase {
    uint32_t base, stride, type, index;
    uint32_t at;   // where the element is read
};
// The mirror has bit 31 set and bit 30 clear, so 0x01400100 becomes 0x81400100 and 0xD1400000
// becomes 0x91400000. Index 255 fails if an 8-bit index is sign-extended, and 0xFFFF does the same
// for 16 bits.
const ArrayCase k_array_cases[] = {
    {0x81400000, 6, IDX8, 0, 0x81400000},
    {0x81400000, 6, IDX8, 255, 0x81400000 + 255 * 6},
    {0x01400100, 12, IDX16, 0x1234, 0x81400100 + 0x1234 * 12},   // a physical base
    {0xC1400000, 8, IDX16, 0xFFFF, 0x81400000 + 0xFFFF * 8},      // uncached: its cached mirror
    {0x41400000, 8, IDX8, 3, 0x81400018},                          // 0xC1400018 once the top bit is set
    {0xD1400000, 4, IDX8, 1, 0x91400004},                          // MEM2 through its uncached mirror
};

std::vector<IndexedAttr> indexed_attrs() {
    std::vector<IndexedAttr> a = {
        {"position", ARR_POS, [](GxVertex& g, uint32_t t) { g.position(t, 3, 3, 8); },
         cat({be16(0x0100), be16(0xFF00), be16(0x0280)}),
         [](GVtx& v) { v.pos[0] = 1, v.pos[1] = -1, v.pos[2] = 2.5f; }},
        {"normal", ARR_NRM, [](GxVertex& g, uint32_t t) { g.normal(t, 1); }, {0x40, 0xC0, 0x10},
         [](GVtx& v) { v.normal[0] = 1, v.normal[1] = -1, v.normal[2] = 0.25f; }},
        {"colour 0", ARR_COL0, [](GxVertex& g, uint32_t t) { g.color(0, t, 3); }, {0x12, 0x34},
         [](GVtx& v) { v.color[0][0] = 17, v.color[0][1] = 34, v.color[0][2] = 51, v.color[0][3] = 68; }},
        {"colour 1", ARR_COL1, [](GxVertex& g, uint32_t t) { g.color(1, t, 0); }, {0xF8, 0x00},
         [](GVtx& v) { v.color[1][0] = 255, v.color[1][1] = 0, v.color[1][2] = 0; }},
    };
    // Each coordinate has its own first value and its own shift, so mixing up two of them shows.
    // For k = 2 the result is 0x302 / 4 = 192.5 and 32768 / 4 = 8192. The lambdas capture k by
    // value because they are called after this loop has ended.
    for (int k = 0; k < 8; ++k)
        a.push_back({"coordinate", ARR_TEX0 + k, [k](GxVertex& g, uint32_t t) { g.tex(k, t, 2, 2, k); },
                     cat({be16(0x0300 + k), be16(0x8000)}), [k](GVtx& v) {
                         v.tex[k][0] = float(0x0300 + k) / float(1 << k);
                         v.tex[k][1] = float(0x8000) / float(1 << k);
                     }});
    return a;
}

TEST_F(GxVertex, EveryAttributeFromItsArrayByTheAddressRule) {
    for (const IndexedAttr& a : indexed_attrs()) {
        for (const ArrayCase& c : k_array_cases) {
            SCOPED_TRACE(std::string(a.name) + " array " + std::to_string(a.array) + " base " +
                         std::to_string(c.base) + " index " + std::to_string(c.index));
            std::memset(cp, 0, sizeof cp);
            a.enable(*this, c.type);
            array(a.array, c.base, c.stride);
            // Only this one element is written, so a stride smaller than the element, such as 4
            // for a 6-byte position, does no harm.
            mem_write(c.at, a.element.data(), a.element.size());
            // The stream holds nothing but the index, one byte or two big-endian bytes, and its
            // length is also the expected vertex size.
            const Raw index = c.type == IDX8 ? Raw{uint8_t(c.index)} : be16(c.index);
            const Decoded d = decode_twice(index);
            EXPECT_EQ(d.size, c.type == IDX8 ? 1u : 2u);
            GVtx want = blank();
            a.expect(want);
            expect_all(d, want);
            // Clears the element again, so a later case cannot pass by reading data left by this
            // one. SetUp's clearing would not do: it runs once per test, and its range does not
            // include 0x91400004.
            std::vector<uint8_t> zeros(a.element.size());
            mem_write(c.at, zeros.data(), zeros.size());
        }
    }
}

TEST_F(GxVertex, MixedDirectAndIndexedAttributesFollowTheStreamOrder) {
    // pos matrix and texture matrix 2 bytes, position index16, normal direct,
    // colour 0 index8, colour 1 direct, coordinate 3 index16, coordinate 7 direct.
    put(cp[0x50], 0, 1, 1);
    // Bit 0 of the descriptor is the position matrix and bits 1..8 are texture matrices 0..7, so
    // bit 3 is texture matrix 2.
    put(cp[0x50], 3, 1, 1);
    position(IDX16, 3, 1, 0);
    normal(DIRECT, 3);
    color(0, IDX8, 5);
    color(1, DIRECT, 1);
    tex(3, IDX16, 2, 0, 1);
    tex(7, DIRECT, 1, 4, 0);
    array(ARR_POS, k_arrays, 3);
    array(ARR_COL0, k_arrays + 0x1000, 4);
    array(ARR_TEX0 + 3, k_arrays + 0x2000, 2);
    // Three vertices with their own data.
    Raw stream;
    std::vector<GVtx> want;
    for (uint32_t i = 0; i < 3; ++i) {
        // Gives 0, 0x101 and 0x202. The 16-bit attributes read elements 0, 257 and 514 while
        // colour 0, sent as the low byte, reads 0, 1 and 2, so taking the wrong index width finds
        // the wrong element.
        const uint32_t index = 0x100 * i + i;
        mem_write(k_arrays + index * 3, Raw{uint8_t(i), uint8_t(-int(i)), 5}.data(), 3);
        mem_write(k_arrays + 0x1000 + index % 256 * 4, Raw{uint8_t(i), 1, 2, 3}.data(), 4);
        // Coordinate 3 has a shift of 1, so the bytes 2i and 4 decode to i and 2.
        mem_write(k_arrays + 0x2000 + index * 2, Raw{uint8_t(2 * i), 4}.data(), 2);
        // The parts must stay in the decoder's order: matrices, position, normal, colours,
        // coordinates. The last one adds i to the exponent of the float 1.5, giving 1.5, 3 and 6.
        stream = cat({stream, {uint8_t(0x30 + i), uint8_t(0xF0 + i)}, be16(index),
                      be16(0x2000 * i), be16(0), be16(0xC000), {uint8_t(index)}, {7, 8, uint8_t(i)},
                      be16(index), be32(0x3FC00000 + i * 0x800000)});
        GVtx v = blank();
        v.pos_mtx = uint8_t(0x30 + i);
        // 0xF0 and up do not fit in the 6 bits of a default field; an index from the stream is
        // expected with all 8 bits.
        v.tex_mtx[2] = uint8_t(0xF0 + i);
        // The minus is applied to the integer, so vertex 0 expects +0. Negating the float would
        // give -0, whose bytes differ.
        v.pos[0] = float(i), v.pos[1] = float(-int(i)), v.pos[2] = 5;
        // 0x2000 * i over 16384 is 0, 0.5 and 1, and 0xC000 is -1. The middle component keeps the
        // zero from blank().
        v.normal[0] = 0.5f * float(i), v.normal[2] = -1;
        v.color[0][0] = uint8_t(i), v.color[0][1] = 1, v.color[0][2] = 2, v.color[0][3] = 3;
        v.color[1][0] = 7, v.color[1][1] = 8, v.color[1][2] = uint8_t(i);
        v.tex[3][0] = float(i), v.tex[3][1] = 2;
        v.tex[7][0] = std::ldexp(1.5f, int(i));
        want.push_back(v);
    }
    const Decoded d = decode(stream, 3);
    // In stream order: two matrix bytes, position index, normal, colour 0 index, colour 1,
    // coordinate 3 index, coordinate 7; 20 bytes in all.
    EXPECT_EQ(d.size, 2 + 2 + 6 + 1 + 3 + 2 + 4u);
    EXPECT_EQ(d.mask, VTX_HAS_COLOR0 | VTX_HAS_COLOR1 | VTX_HAS_NORMAL);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        expect_vertex(d.v[i], want[i]);
    }
}

// NBT normals: with three indices each vector has its own index, and vector v
// lies 3v components into its element.
struct NbtCase {
    // index3 matters only together with nbt and an indexed type. With nbt off there is still one
    // index, and with DIRECT all nine components lie in the stream.
    bool nbt, index3;
    uint32_t type;
    int indices;                   // 0 direct, 1 or 3
    uint32_t bytes_s16, bytes_f32;   // the normal's stream bytes for s16 and f32 components
};
// The direct row has 9 components, so 18 bytes as s16 and 36 as f32. For the indexed rows the
// component format does not change the stream size, only the array contents.
const NbtCase k_nbt_cases[] = {
    {true, true, IDX8, 3, 3, 3},       {true, true, IDX16, 3, 6, 6},   {true, false, IDX8, 1, 1, 1},
    {true, false, IDX16, 1, 2, 2},     {true, true, DIRECT, 0, 18, 36}, {false, true, IDX8, 1, 1, 1},
    {false, true, IDX16, 1, 2, 2},
};

TEST_F(GxVertex, NbtWithOneAndWithThreeIndices) {
    // Larger than the 36 bytes of nine floats, so neighbouring elements do not overlap.
    const uint32_t stride = 0x40;
    // 0xC3 is above 127 and 0x103 does not fit in a byte, so sign extension or a dropped high byte
    // would read a different element.
    const uint32_t idx8[3] = {2, 5, 0xC3}, idx16[3] = {2, 5, 0x103};
    for (const NbtCase& c : k_nbt_cases) {
        for (int format : {3, 4}) {
            SCOPED_TRACE(std::string("nbt ") + (c.nbt ? "on" : "off") + " index3 " + (c.index3 ? "on" : "off") +
                         " type " + std::to_string(c.type) + " format " + std::to_string(format));
            std::memset(cp, 0, sizeof cp);
            // Vectors written for the previous case lie at many of the same addresses and must not
            // satisfy this one. 0x10000 bytes suffice: the highest element starts at 0x103 * 0x40
            // = 0x40C0.
            std::memset(g_mem + k_arrays, 0, 0x10000);
            normal(c.type, format, c.nbt, c.index3);
            color(0, DIRECT, 5);   // follows the normal: shows the bytes it took
            array(ARR_NRM, k_arrays, stride);
            const uint32_t cs = k_comp_size[format];
            const int vectors = c.nbt ? 3 : 1;
            const uint32_t* indices = c.type == IDX16 ? idx16 : idx8;
            // Component j of vector v has the value 10v + j + 1.
            auto value = [](int v, int j) { return float(10 * v + j + 1); };
            // Encodes x so that the decoder returns it exactly. The values are whole 64ths, so the
            // s16 form is a whole number: 22 / 64 * 16384 = 5632, or 0x1600.
            auto bytes_of = [&](float x) {
                return format == 3 ? be16(uint32_t(int(x * 16384))) : be32(std::bit_cast<uint32_t>(x));
            };
            Raw stream;
            for (int v = 0; v < vectors; ++v) {
                Raw vec;
                for (int j = 0; j < 3; ++j) vec = cat({vec, bytes_of(value(v, j) / 64)});
                if (c.indices == 0) {
                    stream = cat({stream, vec});
                } else {
                    // With a single index the three vectors share element indices[0]; with three,
                    // vector v goes to element indices[v].
                    const uint32_t index = c.indices == 3 ? indices[v] : indices[0];
                    // The offset within the element applies in both modes. For s16 and vector 1,
                    // three indices give 5 * 0x40 + 6 = 0x146 from the array base, and one index
                    // gives 2 * 0x40 + 6 = 0x86.
                    const uint32_t at = k_arrays + index * stride + 3 * v * cs;
                    mem_write(at, vec.data(), vec.size());
                }
            }
            // For direct data the count is 0 and nothing is added here, as the vectors are already
            // in the stream.
            for (int i = 0; i < c.indices; ++i)
                stream = cat({stream, c.type == IDX8 ? Raw{uint8_t(indices[i])} : be16(indices[i])});
            stream = cat({stream, {1, 2, 3, 4}});
            const Decoded d = decode_twice(stream);
            EXPECT_EQ(d.size, (format == 3 ? c.bytes_s16 : c.bytes_f32) + 4);
            EXPECT_EQ(d.mask, VTX_HAS_COLOR0 | VTX_HAS_NORMAL | (c.nbt ? VTX_HAS_NBT : 0));
            GVtx want = blank();
            // Vector 0 is the normal, 1 the binormal, 2 the tangent. With nbt off only the first
            // is filled and the other two are expected to stay zero.
            float* out[3] = {want.normal, want.binormal, want.tangent};
            for (int v = 0; v < vectors; ++v)
                for (int j = 0; j < 3; ++j) out[v][j] = value(v, j) / 64;
            const uint8_t col[4] = {1, 2, 3, 4};
            std::memcpy(want.color[0], col, 4);
            expect_all(d, want);
        }
    }
}

TEST_F(GxVertex, MatrixIndicesFromTheStreamUnmaskedOrTheDefaults) {
    // Default fields, 6 bits each, with the unused high bits set.
    put(cp[0x30], 0, 6, 5);
    put(cp[0x30], 6, 6, 6);
    put(cp[0x30], 12, 6, 7);
    put(cp[0x30], 18, 6, 8);
    put(cp[0x30], 24, 6, 9);
    // These two bits lie above the field of texture matrix 3 and must not leak into it, nor must
    // the 0xFF in the top byte of cp[0x40] leak into matrix 7.
    put(cp[0x30], 30, 2, 3);
    put(cp[0x40], 0, 6, 10);
    put(cp[0x40], 6, 6, 11);
    put(cp[0x40], 12, 6, 12);
    put(cp[0x40], 18, 6, 13);
    put(cp[0x40], 24, 8, 0xFF);
    // Indexed by descriptor bit: entry 0 is the position matrix, entries 1..8 are texture matrices
    // 0..7.
    const uint8_t defaults[9] = {5, 6, 7, 8, 9, 10, 11, 12, 13};
    struct Case {
        uint32_t present;   // vcd bits 0..8
        Raw bytes;          // the present ones, in order
    } const cases[] = {
        {0x000, {}},
        {0x1FF, {0xFF, 0x80, 1, 2, 3, 4, 5, 6, 0x40}},
        {0x001, {0xFF}},
        {0x110, {0x3F, 0xC1}},
        {0x0AA, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("present " + std::to_string(c.present));
        // Overwrites the whole descriptor word, so position() has to follow it. cp is not cleared
        // in this loop, because that would lose the default fields set above.
        cp[0x50] = c.present;
        position(DIRECT, 3, 0, 0);
        const Decoded d = decode_twice(cat({c.bytes, {1, 2, 3}}));
        EXPECT_EQ(d.size, c.bytes.size() + 3);
        GVtx want = blank();
        size_t next = 0;
        for (int slot = 0; slot < 9; ++slot) {
            // next moves on only for the slots that are present. For 0x110 the bytes 0x3F and 0xC1
            // go to slots 4 and 8, texture matrices 3 and 7, and the other slots keep their
            // defaults.
            const uint8_t m = c.present >> slot & 1 ? c.bytes[next++] : defaults[slot];
            (slot == 0 ? want.pos_mtx : want.tex_mtx[slot - 1]) = m;
        }
        want.pos[0] = 1, want.pos[1] = 2, want.pos[2] = 3;
        expect_all(d, want);
    }
}

TEST_F(GxVertex, AbsentAttributesGiveTheBlankVertex) {
    // Nothing present: a vertex of no bytes is all defaults.
    Decoded d = decode({}, 4);
    // The size is 0, yet four vertices must still be written in full over the garbage.
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.mask, 0);
    // Built by hand instead of with blank(), so the defaults that the other tests rely on are
    // stated here once on their own. cp is all zeros, hence matrix indices of 0.
    GVtx want;
    std::memset(&want, 0, sizeof want);
    std::memset(want.color, 0xFF, sizeof want.color);
    expect_all(d, want);

    // The NBT bit alone, without a normal, sets no mask bit.
    normal(NONE, 3, true, true);
    position(DIRECT, 2, 0, 0);
    d = decode_twice({7, 9});
    EXPECT_EQ(d.mask, 0);
    want.pos[0] = 7, want.pos[1] = 9;
    expect_all(d, want);
}

TEST_F(GxVertex, AttributeMask) {
    struct Case {
        uint32_t col0, col1, nrm;
        bool nbt;
        uint8_t mask;
    } const cases[] = {
        {NONE, NONE, NONE, false, 0},
        {DIRECT, NONE, NONE, false, VTX_HAS_COLOR0},
        {NONE, IDX8, NONE, false, VTX_HAS_COLOR1},
        {IDX16, DIRECT, DIRECT, false, VTX_HAS_COLOR0 | VTX_HAS_COLOR1 | VTX_HAS_NORMAL},
        {NONE, NONE, IDX8, true, VTX_HAS_NORMAL | VTX_HAS_NBT},
        {NONE, NONE, NONE, true, 0},
        {DIRECT, IDX16, IDX16, true, VTX_HAS_COLOR0 | VTX_HAS_COLOR1 | VTX_HAS_NORMAL | VTX_HAS_NBT},
    };
    for (const Case& c : cases) {
        std::memset(cp, 0, sizeof cp);
        // Covers arrays 0..3, position to colour 1. The zero-filled stream makes each index 0, so
        // the indexed cases read at k_arrays, which is mapped memory; with a base of 0 they would
        // read elsewhere.
        for (int k = 0; k < 4; ++k) array(k, k_arrays, 0);
        color(0, c.col0, 5);
        color(1, c.col1, 5);
        normal(c.nrm, 3, c.nbt);
        const VtxFmt f = gx_vtx_format(cp, fmt);
        // Sized by the format itself, so the cases need no byte counts of their own. With nothing
        // present it is empty.
        std::vector<uint8_t> stream(gx_vtx_size(f));
        GVtx v;
        // Only the returned mask is checked; the decoded vertex is ignored.
        EXPECT_EQ(decode_vertices(f, stream.data(), 1, &v), c.mask)
            << c.col0 << " " << c.col1 << " " << c.nrm << " " << c.nbt;
    }
}

TEST_F(GxVertex, AllEightCoordinatesAtOnceWithPackedFields) {
    // s and t are the decoded results: for coordinate 2, 0xFFF8 is 65528 unsigned, and 65528 / 8 =
    // 8191. Coordinates with one element expect t = 0.
    struct Coord {
        int elements, format, frac;
        Raw raw;
        float s, t;
    } const coords[8] = {
        {2, 0, 1, {3, 5}, 1.5f, 2.5f},
        {1, 1, 2, {0xFE}, -0.5f, 0},
        {2, 2, 3, cat({be16(8), be16(0xFFF8)}), 1, 8191},
        {2, 3, 4, cat({be16(0xFFF0), be16(0x0020)}), -1, 2},
        {2, 4, 31, cat({be32(0x3FC00000), be32(0xC0100000)}), 1.5f, -2.25f},
        {2, 3, 31, cat({be16(0x8000), be16(0x0001)}), -std::ldexp(1.0f, -16), std::ldexp(1.0f, -31)},
        {1, 0, 0, {200}, 200, 0},
        {2, 3, 31, cat({be16(0x4000), be16(0xC000)}), std::ldexp(1.0f, -17), -std::ldexp(1.0f, -17)},
    };
    // The loop variable is the fixture's own fmt, so table(), tex() and decode() move to the next
    // format together.
    for (fmt = 0; fmt < 8; ++fmt) {
        SCOPED_TRACE("vertex format " + std::to_string(fmt));
        std::memset(cp, 0, sizeof cp);
        // The other formats' tables are full of ones; only format fmt counts.
        for (int t = 0; t < 3; ++t)
            for (int n = 0; n < 8; ++n) cp[0x70 + 0x10 * t + n] = 0xFFFFFFFF;
        // Must come after the fill and before tex(): the fill also hit this format's registers,
        // and the fields not set below should start at zero.
        for (int t = 0; t < 3; ++t) table(t) = 0;
        Raw stream;
        GVtx want = blank();
        uint32_t size = 0;
        for (int k = 0; k < 8; ++k) {
            tex(k, DIRECT, coords[k].elements, coords[k].format, coords[k].frac);
            stream = cat({stream, coords[k].raw});
            // Summed from the table of component sizes, independently of gx_vtx_size, which
            // provides d.size.
            size += coords[k].elements * k_comp_size[coords[k].format];
            want.tex[k][0] = coords[k].s;
            want.tex[k][1] = coords[k].t;
        }
        const Decoded d = decode_twice(stream);
        EXPECT_EQ(d.size, size);
        expect_all(d, want);
    }
}

TEST_F(GxVertex, IndexedReadOfUnmappedMemoryIsAGuestReadFault) {
    // The index sent is 0, so the address in the message is the base after the mirror rule:
    // 0xA0000000 has bit 30 clear and stays as it is, while 0xD8000000 loses that bit and becomes
    // 0x98000000.
    struct Case {
        uint32_t base;
        const char* message;
    } const cases[] = {
        {0xA0000000, "^tovrik: guest read at A0000000, outside guest memory\n"},
        {0xD8000000, "^tovrik: guest read at 98000000, outside guest memory\n"},   // the cached mirror
    };
    for (const Case& c : cases) {
        std::memset(cp, 0, sizeof cp);
        position(IDX8, 3, 4, 0);
        array(ARR_POS, c.base, 0x10);
        // EXPECT_EXIT runs the block in a child process, so the installed fault handler and the
        // exit do not touch the other tests. It passes only if the child ends with status 1 and
        // its stderr matches the pattern.
        EXPECT_EXIT(
            {
                pf_fault_install(on_crash);
                decode({0}, 1);
            },
            testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
