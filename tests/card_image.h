// Reading a memory-card image in the tests, independently of the runtime's code.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t card_be16(const uint8_t* d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// The u16 sum and inverse sum of the words [from, to), 0xFFFF given as 0.
inline void card_sums(const uint8_t* d, size_t from, size_t to, uint16_t& sum, uint16_t& inverse) {
    uint32_t s = 0, i = 0;
    for (size_t k = from; k < to; k += 2) {
        s += card_be16(d, k);
        i += uint16_t(~card_be16(d, k));
    }
    sum = uint16_t(s) == 0xFFFF ? 0 : uint16_t(s);
    inverse = uint16_t(i) == 0xFFFF ? 0 : uint16_t(i);
}

// The checksums of the words [from, to) are stored at `at`.
inline bool card_checksums_hold(const uint8_t* d, size_t from, size_t to, size_t at) {
    uint16_t sum, inverse;
    card_sums(d, from, to, sum, inverse);
    return card_be16(d, at) == sum && card_be16(d, at + 2) == inverse;
}

// Stores the checksums of the words [from, to) at `at`, as the card library does.
inline void card_set_checksums(uint8_t* d, size_t from, size_t to, size_t at) {
    uint16_t sum, inverse;
    card_sums(d, from, to, sum, inverse);
    d[at] = uint8_t(sum >> 8);
    d[at + 1] = uint8_t(sum);
    d[at + 2] = uint8_t(inverse >> 8);
    d[at + 3] = uint8_t(inverse);
}
