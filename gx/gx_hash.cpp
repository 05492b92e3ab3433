#include "gx/gx_hash.h"

#include <bit>

namespace {

constexpr uint64_t k_word_mul = 0xFF51AFD7ED558CCDull;

// The hash after `words` whole words of a run of n bytes.
uint64_t hash_words(const unsigned char* p, size_t n, size_t words) {
    uint64_t h = uint64_t(n) ^ 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < words; ++i, p += 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);   // guest data is seldom 8-byte aligned
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        h = (h ^ w) * k_word_mul;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

uint64_t gx_content_hash(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t h = hash_words(p, n, n / 8);
    p += n / 8 * 8;
    for (size_t i = 0; i < n % 8; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

uint64_t gx_content_hash_last_word(const void* data, size_t n, uint64_t key) {
    const uint64_t before = hash_words(static_cast<const unsigned char*>(data), n, n / 8 - 1);
    // Undo h ^= h >> 29, then the multiplication (the factor is odd, so it has
    // an inverse modulo 2^64; Newton's step doubles the correct low bits).
    const uint64_t mixed = key ^ key >> 29 ^ key >> 58;
    uint64_t inverse = k_word_mul;
    for (int i = 0; i < 5; ++i) inverse *= 2 - k_word_mul * inverse;
    return mixed * inverse ^ before;
}
