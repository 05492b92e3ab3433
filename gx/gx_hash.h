// The content hash that tells whether guest memory behind a texture or a copy changed.
#pragma once

#include <cstddef>
#include <cstdint>

// Hash of n bytes, read as little-endian 64-bit words followed by the remaining bytes.
uint64_t gx_content_hash(const void* data, size_t n);
