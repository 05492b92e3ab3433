/*
 * Folds a byte range, eight bytes at a time, into one 64-bit value seeded with its length, alike
 * on hosts of either byte order.
 */
#include "gx/gx_hash.h"

#include <bit>

uint64_t gx_content_hash(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = uint64_t(n) ^ 0x9E3779B97F4A7C15ull;
    size_t words = n / 8;
    for (size_t i = 0; i < words; ++i, p += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);   // guest data is seldom 8-byte aligned
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    // At most seven bytes remain: 12 bytes make one word and four single steps.
    for (size_t i = 0; i < n % 8; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}
