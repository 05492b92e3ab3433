// The content hash that tells whether guest memory behind a texture or a copy changed.
#pragma once

#include <cstddef>
#include <cstdint>

// Hash of n bytes, read as little-endian 64-bit words followed by the remaining bytes.
uint64_t gx_content_hash(const void* data, size_t n);

// The hash can be steered in its last whole word: the little-endian word that,
// stored in the last 8 of n bytes (n a multiple of 8, at least 8), gives the
// hash `key`; the first n - 8 bytes are taken as they are. A tool lays out
// textures with the content key of a known texture this way.
uint64_t gx_content_hash_last_word(const void* data, size_t n, uint64_t key);
