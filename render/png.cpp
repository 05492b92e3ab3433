// PNG writer: signature, IHDR, one IDAT holding a zlib stream of stored deflate
// blocks, IEND. The stream is produced while writing, so no copy of the image is made.
#include "render/png.h"

#include <array>
#include <cstdio>

namespace {

constexpr uint32_t k_block_max = 65535;   // the largest stored deflate block
constexpr uint32_t k_adler_mod = 65521;
// Bytes that can be summed before the Adler-32 sums could overflow 32 bits.
constexpr size_t k_adler_run = 5552;

// Slicing-by-8 tables for the reflected CRC-32 (polynomial 0xEDB88320).
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables crc_make_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t s = 1; s < 8; ++s)
        for (size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables k_crc = crc_make_tables();

// Runs the CRC register over bytes; the caller starts with ~0 and complements at the end.
uint32_t crc_update(uint32_t c, const uint8_t* p, size_t n) {
    while (n >= 8) {
        uint32_t lo = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        lo ^= c;
        c = k_crc[7][lo & 0xFF] ^ k_crc[6][(lo >> 8) & 0xFF] ^ k_crc[5][(lo >> 16) & 0xFF] ^
            k_crc[4][lo >> 24] ^ k_crc[3][p[4]] ^ k_crc[2][p[5]] ^ k_crc[1][p[6]] ^ k_crc[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = k_crc[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

struct Adler {
    uint32_t a = 1, b = 0;
    void update(const uint8_t* p, size_t n) {
        while (n) {
            size_t run = n < k_adler_run ? n : k_adler_run;
            n -= run;
            while (run--) {
                a += *p++;
                b += a;
            }
            a %= k_adler_mod;
            b %= k_adler_mod;
        }
    }
    uint32_t value() const { return b << 16 | a; }
};

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One output file with the running CRC of the chunk being written.
struct PngOut {
    FILE* f;
    uint32_t crc = 0;
    bool ok = true;

    void raw(const void* p, size_t n) {
        if (n && std::fwrite(p, 1, n, f) != n) ok = false;
    }
    // Chunk bytes after the length: type and data, counted in the CRC.
    void body(const void* p, size_t n) {
        crc = crc_update(crc, static_cast<const uint8_t*>(p), n);
        raw(p, n);
    }
    void begin(const char* type, uint32_t length) {
        uint8_t len[4];
        put_be32(len, length);
        raw(len, 4);
        crc = 0xFFFFFFFFu;
        body(type, 4);
    }
    void end() {
        uint8_t c[4];
        put_be32(c, ~crc);
        raw(c, 4);
    }
};

// The zlib payload: stored blocks cut at k_block_max whatever the row boundaries.
struct StoredStream {
    PngOut& out;
    Adler adler;
    uint64_t left;        // raw bytes not yet written
    uint32_t room = 0;    // bytes still owed to the open block

    void open_block() {
        uint32_t len = left < k_block_max ? uint32_t(left) : k_block_max;
        uint8_t h[5] = {uint8_t(left == len ? 1 : 0), uint8_t(len), uint8_t(len >> 8),
                        uint8_t(~len), uint8_t(~len >> 8)};
        out.body(h, 5);
        room = len;
    }
    void data(const uint8_t* p, size_t n) {
        adler.update(p, n);
        while (n) {
            if (room == 0) open_block();
            size_t take = n < room ? n : room;
            out.body(p, take);
            p += take;
            n -= take;
            room -= uint32_t(take);
            left -= take;
        }
    }
};

}  // namespace

bool write_png(const char* path, int width, int height, const uint8_t* rgba) {
    if (width < 0 || height < 0) return false;
    const uint64_t row = uint64_t(width) * 4;
    const uint64_t raw = uint64_t(height) * (row + 1);
    if (row != 0 && height != 0 && !rgba) return false;
    const uint64_t blocks = raw ? (raw + k_block_max - 1) / k_block_max : 1;
    const uint64_t idat = 2 + blocks * 5 + raw + 4;
    if (idat > 0x7FFFFFFFu) return false;   // a PNG chunk length is at most 2^31 - 1

    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    // Block headers and filter bytes are tiny writes; a large buffer keeps them cheap.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    PngOut out{f};

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.raw(signature, 8);

    uint8_t ihdr[13] = {};
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;    // bit depth
    ihdr[9] = 6;    // RGBA
    out.begin("IHDR", 13);
    out.body(ihdr, 13);
    out.end();

    out.begin("IDAT", uint32_t(idat));
    static const uint8_t zlib_header[2] = {0x78, 0x01};
    out.body(zlib_header, 2);
    StoredStream z{out, {}, raw};
    if (raw == 0) z.open_block();
    static const uint8_t filter_none = 0;
    for (int y = 0; y < height && out.ok; ++y) {
        z.data(&filter_none, 1);
        z.data(rgba + uint64_t(y) * row, size_t(row));
    }
    uint8_t adler[4];
    put_be32(adler, z.adler.value());
    out.body(adler, 4);
    out.end();

    out.begin("IEND", 0);
    out.end();

    bool ok = out.ok;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path);
    return ok;
}
