// Reading a memory-card image in the tests, independently of the runtime's code.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t card_be16(const uint8_t* d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

// The u16 sum and inverse sum of the words [from, to) are stored at `at` (0xFFFF stored as 0).
inline bool card_checksums_hold(const uint8_t* d, size_t from, size_t to, size_t at) {
    uint32_t sum = 0, inverse = 0;
    for (size_t i = from; i < to; i += 2) {
        sum += card_be16(d, i);
        inverse += uint16_t(~card_be16(d, i));
    }
    sum &= 0xFFFF;
    inverse &= 0xFFFF;
    return card_be16(d, at) == (sum == 0xFFFF ? 0 : sum) && card_be16(d, at + 2) == (inverse == 0xFFFF ? 0 : inverse);
}

// Stores the checksums of the words [from, to) at `at`, as the card library does.
inline void card_set_checksums(uint8_t* d, size_t from, size_t to, size_t at) {
    uint32_t sum = 0, inverse = 0;
    for (size_t i = from; i < to; i += 2) {
        sum += card_be16(d, i);
        inverse += uint16_t(~card_be16(d, i));
    }
    sum &= 0xFFFF;
    inverse &= 0xFFFF;
    if (sum == 0xFFFF) sum = 0;
    if (inverse == 0xFFFF) inverse = 0;
    d[at] = uint8_t(sum >> 8);
    d[at + 1] = uint8_t(sum);
    d[at + 2] = uint8_t(inverse >> 8);
    d[at + 3] = uint8_t(inverse);
}
