// The content hash against a byte-by-byte reference.
#include <gtest/gtest.h>

#include <vector>

#include "gx/gx_hash.h"

namespace {

// Words assembled from bytes, least significant first, whatever the host.
uint64_t reference(const std::vector<uint8_t>& d) {
    // Starting from the length separates inputs that differ only in trailing zeros; empty input
    // skips both loops and returns the constant itself.
    uint64_t h = uint64_t(d.size()) ^ 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= d.size(); i += 8) {
        uint64_t w = 0;
        // Going from k = 7 down leaves d[i] in the lowest byte of w.
        for (int k = 7; k >= 0; --k) w = w << 8 | d[i + size_t(k)];
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    // The up to seven bytes left over go in one at a time: 21 bytes make two words and five single
    // steps.
    for (; i < d.size(); ++i) h = (h ^ d[i]) * 0x100000001B3ull;
    return h;
}

// Repeatable filler: the same n and seed give the same bytes. The seed wraps modulo 2^32, and bits
// 16 to 23 are taken because the low bits of such a generator repeat quickly.
std::vector<uint8_t> bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> d(n);
    for (auto& b : d) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return d;
}

TEST(GxContentHash, MatchesTheReferenceForShortLengths) {
    // 0 to 17 covers empty input, tails alone, and one or two words with and without a tail.
    for (size_t n = 0; n <= 17; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> d = bytes(n, uint32_t(n) + 7);
        EXPECT_EQ(gx_content_hash(d.data(), n), reference(d));
    }
}

// Fixed values worked out by hand from the formula, so the reference is checked too.
TEST(GxContentHash, KnownValues) {
    EXPECT_EQ(gx_content_hash(nullptr, 0), 0x9E3779B97F4A7C15ull);
    const uint8_t one = 0xAB;
    EXPECT_EQ(gx_content_hash(&one, 1), ((1 ^ 0x9E3779B97F4A7C15ull) ^ 0xAB) * 0x100000001B3ull);
    // Bytes 01..08 form the word 0x0807060504030201.
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t h = ((8 ^ 0x9E3779B97F4A7C15ull) ^ 0x0807060504030201ull) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
    EXPECT_EQ(gx_content_hash(eight, 8), h);
}

TEST(GxContentHash, MatchesTheReferenceOnALongUnalignedBuffer) {
    std::vector<uint8_t> d = bytes(1 << 20, 99);
    for (size_t skip : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE(skip);
        // Dropping two bytes at the end leaves tails of 6, 5 and 3 bytes for skips 0, 1 and 3.
        std::vector<uint8_t> part(d.begin() + long(skip), d.end() - 2);
        EXPECT_EQ(gx_content_hash(d.data() + skip, part.size()), reference(part));
    }
}

TEST(GxContentHash, SeesTheLengthAndEveryByte) {
    std::vector<uint8_t> zeros(24, 0);
    EXPECT_NE(gx_content_hash(zeros.data(), 16), gx_content_hash(zeros.data(), 24));
    std::vector<uint8_t> d = bytes(21, 5);
    uint64_t base = gx_content_hash(d.data(), d.size());
    // Each hash step is reversible (xor, odd multiplier, xor-shift), so one flipped byte must
    // change the result, with no chance collision. The second flip restores the byte for the next
    // round.
    for (size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        d[i] ^= 0x40;
        EXPECT_NE(gx_content_hash(d.data(), d.size()), base);
        d[i] ^= 0x40;
    }
}

}  // namespace

TEST(GxContentHash, LastWordGivesTheKeyAskedFor) {
    struct Case {
        size_t n;
        uint64_t key;
    };
    // Sizes are multiples of 8, so the word solved for is the last one hashed, with no tail after
    // it.
    const Case cases[] = {
        {8, 0},
        {8, 0x224C71124E32CA39ull},
        {16, ~0ull},
        {4096, 0x224C71124E32CA39ull},
        {124416, 0x3BA50AF5868181ECull},
        {64, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = bytes(c.n, uint32_t(c.key));
        const uint64_t w = gx_content_hash_last_word(data.data(), c.n, c.key);
        // Stored least significant byte first, matching how the hash assembles words.
        for (int b = 0; b < 8; ++b) data[c.n - 8 + size_t(b)] = uint8_t(w >> 8 * b);
        EXPECT_EQ(gx_content_hash(data.data(), c.n), c.key) << c.n << " bytes, key " << c.key;
        // The first bytes count: changing one gives another hash.
        data[0] ^= 1;
        EXPECT_NE(gx_content_hash(data.data(), c.n), c.key) << c.n;
    }
}
