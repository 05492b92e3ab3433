// The PNG writer, read back by libpng and zlib, and taken apart block by block.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "render/png.h"
#include "tests/test_support.h"

namespace {

// Pixels that differ in every channel from their neighbours, so that a shifted
// row, a dropped byte or a swapped channel shows.
std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    // The size goes into the seed, so the same dimensions give the same bytes on every run, while
    // images of different sizes get different ones.
    uint32_t s = 0x12345678u ^ uint32_t(width * 31 + height);
    for (auto& b : px) {
        s = s * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // cycles.
        b = uint8_t(s >> 24);
    }
    return px;
}

// When ok is false, message holds libpng's text, and the other fields are filled only as far as
// decoding got.
struct Decoded {
    bool ok = false;
    std::string message;
    png_uint_32 width = 0, height = 0, format = 0;
    std::vector<uint8_t> pixels;
};

Decoded decode(const std::string& path) {
    Decoded d;
    png_image img;
    std::memset(&img, 0, sizeof img);
    // libpng's simplified reader refuses an image whose version is not set beforehand.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        d.message = img.message;
        return d;
    }
    d.width = img.width;
    d.height = img.height;
    d.format = img.format;   // what the file holds, before conversion
    img.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE works from img.format, so it must come after the switch to RGBA, which makes
    // it four bytes a pixel.
    d.pixels.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows, the layout pattern() produces, so the two
    // buffers can be compared directly.
    if (!png_image_finish_read(&img, nullptr, d.pixels.data(), 0, nullptr)) {
        d.message = img.message;
        return d;
    }
    // A read can succeed and still leave a warning; that counts as a failure here too.
    d.ok = img.warning_or_error == 0;
    d.message = img.message;
    return d;
}

// One chunk as stored, its CRC not yet checked. The data starts at offset + 8, after length and
// type, and the CRC follows it.
struct Chunk {
    std::string type;
    std::string data;
    uint32_t crc = 0;
    size_t offset = 0;   // of the length field
};

// Each char passes through uint8_t first, since a negative char would sign-extend and spoil the
// higher bytes. The caller makes sure four bytes exist at that position.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

void set_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// A PNG chunk's CRC covers the type and the data but not the length field, so callers pass those
// two joined.
uint32_t zcrc(const std::string& type_and_data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), uInt(type_and_data.size())));
}

// Starts after the 8-byte signature and steps 12 + length bytes at a time. A chunk running past
// the end stops the walk; the expectation at the end then fails, but the whole chunks found so far
// are still returned.
std::vector<Chunk> chunks(const std::string& file) {
    std::vector<Chunk> out;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        Chunk c;
        c.offset = at;
        uint32_t len = be32(file, at);
        if (at + 12 + len > file.size()) break;
        c.type = file.substr(at + 4, 4);
        c.data = file.substr(at + 8, len);
        c.crc = be32(file, at + 8 + len);
        out.push_back(c);
        at += 12 + len;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last whole chunk";
    return out;
}

// The filtered rows the zlib stream must carry.
std::string raw_rows(int width, int height, const std::vector<uint8_t>& px) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Filter type 0, meaning unfiltered, leads each row. With width 0 this byte is the entire
        // row.
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(px.data()) + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    }
    return raw;
}

class PngWrite : public testing::Test {
protected:
    std::string dir = test_dir("png");
};

// The block count is the raw size divided by 65535, rounded up: 300 by 300 gives 300 * 1201 =
// 360300 bytes, hence 6.
struct SizeCase {
    const char* name;
    int width, height;
    int blocks;   // stored blocks the raw data needs
};

// Raw data is height * (width * 4 + 1) bytes, cut at 65535.
const SizeCase k_sizes[] = {
    {"one_pixel", 1, 1, 1},
    {"exactly_one_full_block", 1, 13107, 1},       // 65535 bytes
    {"full_block_of_wider_rows", 4, 3855, 1},      // 65535 bytes as 17-byte rows
    {"one_row_past_a_block", 1, 13108, 2},         // 65540 bytes
    {"several_blocks", 200, 120, 2},               // 96120 bytes
    {"many_blocks", 300, 300, 6},                  // 360300 bytes
    {"row_wider_than_a_block", 17500, 1, 2},       // 70001 bytes in one row
    {"rows_wider_than_a_block", 17500, 3, 4},      // 210003 bytes, blocks end mid-row
};

TEST_F(PngWrite, LibpngReadsBackTheSamePixels) {
    for (const SizeCase& c : k_sizes) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name + ".png";
        std::vector<uint8_t> px = pattern(c.width, c.height);
        ASSERT_TRUE(write_png(path.c_str(), c.width, c.height, px.data()));

        Decoded d = decode(path);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.format, png_uint_32(PNG_FORMAT_RGBA));   // 8-bit RGBA in the file
        EXPECT_EQ(d.width, png_uint_32(c.width));
        EXPECT_EQ(d.height, png_uint_32(c.height));
        EXPECT_TRUE(d.pixels == px);

        uint64_t raw = uint64_t(c.height) * (uint64_t(c.width) * 4 + 1);
        // Two bytes of zlib header, five of header for each stored block, the raw rows, and four
        // of Adler-32. One pixel gives 2 + 5 + 5 + 4 = 16.
        uint64_t idat = 2 + 5 * uint64_t(c.blocks) + raw + 4;
        // Signature 8, IHDR 12 + 13 = 25, 12 bytes around the IDAT data, and an empty IEND of 12.
        // For one pixel the file is 73 bytes.
        EXPECT_EQ(std::filesystem::file_size(path), 8 + 25 + 12 + idat + 12);
    }
}

// The file taken apart without libpng: chunk order, header fields, every chunk's
// CRC, and each stored block's flag, LEN and NLEN.
struct Layout {
    const char* name;
    int width, height;
    std::vector<uint32_t> block_lengths;
};

// Width 0 leaves one filter byte a row, so 65536 rows overrun a full block by exactly one byte. An
// empty image still needs one block, of length 0, to carry the final flag.
const Layout k_layouts[] = {
    {"one_pixel", 1, 1, {5}},
    {"raw_of_65536_bytes", 0, 65536, {65535, 1}},
    {"empty", 0, 0, {0}},
    {"three_blocks", 17500, 2, {65535, 65535, 8932}},   // 140002 bytes
};

// Zero dimensions are written here as well, which libpng would refuse to read, so this test relies
// on its own parsing and on zlib.
TEST_F(PngWrite, StoredBlocksAreCutAt65535BytesInsideAValidZlibStream) {
    for (const Layout& c : k_layouts) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/layout_" + c.name + ".png";
        std::vector<uint8_t> px = pattern(c.width, c.height);
        ASSERT_TRUE(write_png(path.c_str(), c.width, c.height, px.data()));
        std::string file = read_file(path);

        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        std::vector<Chunk> cs = chunks(file);
        ASSERT_EQ(cs.size(), 3u);
        EXPECT_EQ(cs[0].type, "IHDR");
        EXPECT_EQ(cs[1].type, "IDAT");
        EXPECT_EQ(cs[2].type, "IEND");
        for (const Chunk& ch : cs) EXPECT_EQ(ch.crc, zcrc(ch.type + ch.data)) << ch.type;

        const std::string& ihdr = cs[0].data;
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(be32(ihdr, 0), uint32_t(c.width));
        EXPECT_EQ(be32(ihdr, 4), uint32_t(c.height));
        // Bit depth 8, colour type 6 (RGBA), then default compression, default filtering and no
        // interlacing. The explicit length keeps the zero bytes in the string.
        EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
        EXPECT_TRUE(cs[2].data.empty());

        const std::string& z = cs[1].data;
        ASSERT_GE(z.size(), 2u);
        EXPECT_EQ(uint8_t(z[0]), 0x78);
        EXPECT_EQ(uint8_t(z[1]), 0x01);
        std::string data;
        size_t at = 2;
        for (size_t i = 0; i < c.block_lengths.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_LE(at + 5, z.size());
            bool last = i + 1 == c.block_lengths.size();
            // Stored blocks end on a byte boundary, so the next header starts a fresh byte: bit 0
            // marks the final block and the type bits stay 0.
            EXPECT_EQ(uint8_t(z[at]), last ? 1 : 0);
            // Deflate stores LEN and NLEN low byte first, unlike the big-endian PNG fields and the
            // Adler-32.
            uint32_t len = uint8_t(z[at + 1]) | uint32_t(uint8_t(z[at + 2])) << 8;
            uint32_t nlen = uint8_t(z[at + 3]) | uint32_t(uint8_t(z[at + 4])) << 8;
            EXPECT_EQ(len, c.block_lengths[i]);
            EXPECT_EQ(nlen, ~len & 0xFFFF);
            ASSERT_LE(at + 5 + len, z.size());
            data += z.substr(at + 5, len);
            at += 5 + len;
        }
        // Only the four Adler-32 bytes may remain after the last block.
        ASSERT_EQ(at + 4, z.size());
        std::string raw = raw_rows(c.width, c.height, px);
        EXPECT_TRUE(data == raw);
        // The inner call returns Adler-32's starting value, 1, which is also the expected checksum
        // when there are no rows.
        uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size())));
        EXPECT_EQ(be32(z, at), adler);

        // zlib itself agrees the stream is whole.
        std::vector<uint8_t> out(raw.size() + 1);
        // The spare byte keeps the buffer from being empty for the empty image, and gives a stream
        // one byte too long room to show in out_len.
        uLongf out_len = uLongf(out.size());
        ASSERT_EQ(uncompress(out.data(), &out_len, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())), Z_OK);
        EXPECT_EQ(out_len, uLongf(raw.size()));
    }
}

// libpng's acceptance means something only if it rejects a damaged file.
TEST_F(PngWrite, LibpngRejectsTheFileOnceAChecksumIsDamaged) {
    std::string path = dir + "/good.png";
    std::vector<uint8_t> px = pattern(200, 120);
    ASSERT_TRUE(write_png(path.c_str(), 200, 120, px.data()));
    const std::string good = read_file(path);
    // The undamaged file must decode first, or the rejections below would prove nothing.
    ASSERT_TRUE(decode(path).ok);
    std::vector<Chunk> cs = chunks(good);
    ASSERT_EQ(cs.size(), 3u);
    const Chunk& idat = cs[1];
    size_t idat_data = idat.offset + 8, idat_crc = idat_data + idat.data.size();

    struct Damage {
        const char* name;
        void (*apply)(std::string& file, size_t data, size_t crc);
    };
    // Offset 8 + 8 + 13 is the first byte of the IHDR CRC. In the IDAT data, 2 + 5 skips the zlib
    // and first block headers, and 100 more lands inside the first row, which is 801 bytes long.
    const Damage damages[] = {
        {"ihdr_crc", [](std::string& f, size_t, size_t) { f[8 + 8 + 13] ^= 0x01; }},
        {"idat_crc", [](std::string& f, size_t, size_t crc) { f[crc + 3] ^= 0x80; }},
        {"pixel_byte_under_the_crc", [](std::string& f, size_t data, size_t) { f[data + 2 + 5 + 100] ^= 0x10; }},
        // CRC mended, so only the Adler-32 can catch it.
        {"adler32", [](std::string& f, size_t data, size_t crc) {
             // The Adler-32 ends the IDAT data, so its last byte sits just before the chunk's CRC.
             f[crc - 1] ^= 0x01;
             // The range starts four bytes before the data to take in the chunk type, and this
             // must run after the damage so that the new CRC matches it.
             set_be32(f, crc, zcrc(f.substr(data - 4, crc - data + 4)));
         }},
        {"pixel_byte_under_the_adler32", [](std::string& f, size_t data, size_t crc) {
             f[data + 2 + 5 + 100] ^= 0x10;
             set_be32(f, crc, zcrc(f.substr(data - 4, crc - data + 4)));
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case damages a fresh copy, so a rejection comes from that one change.
        std::string bad = good;
        d.apply(bad, idat_data, idat_crc);
        std::string bad_path = dir + "/bad_" + d.name + ".png";
        write_file(bad_path, bad);
        Decoded r = decode(bad_path);
        EXPECT_FALSE(r.ok) << "libpng took the damaged file";
    }
}

TEST_F(PngWrite, OverwritesALongerFile) {
    std::string path = dir + "/again.png";
    std::vector<uint8_t> big = pattern(64, 64), small = pattern(2, 3);
    ASSERT_TRUE(write_png(path.c_str(), 64, 64, big.data()));
    ASSERT_TRUE(write_png(path.c_str(), 2, 3, small.data()));
    Decoded d = decode(path);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_TRUE(d.pixels == small);
}

TEST_F(PngWrite, FailsWithoutLeavingAFile) {
    std::vector<uint8_t> px = pattern(4, 4);
    std::string missing = dir + "/no_such_folder/x.png";
    EXPECT_FALSE(write_png(missing.c_str(), 4, 4, px.data()));
    EXPECT_FALSE(std::filesystem::exists(dir + "/no_such_folder"));

    // Sizes that cannot be written are refused before a byte of pixels is read.
    struct Bad {
        const char* name;
        int width, height;
    };
    // The last case needs 1024 * (4 * 1048576 + 1) = 4294968320 bytes, past PNG's chunk limit of
    // 2^31 - 1; in 32 bits the sum would wrap to just 1024.
    const Bad bads[] = {
        {"negative_width", -1, 4},
        {"negative_height", 4, -1},
        {"idat_over_2gib", 1 << 20, 1 << 10},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        std::string path = dir + "/" + b.name + ".png";
        // px holds only 64 bytes, enough for 4 by 4, so the refusal has to come before the pixels
        // are touched.
        EXPECT_FALSE(write_png(path.c_str(), b.width, b.height, px.data()));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
