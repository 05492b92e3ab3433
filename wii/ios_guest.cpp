// Guest buffers named in IOS requests, reached from host code.
#include <atomic>
#include <cstring>

#include "runtime/core.h"
#include "runtime/mem.h"
#include "wii/ios_device.h"

namespace {

std::atomic<bool> g_bad_buffer_logged{false};

// The host bytes of a guest buffer, null (logged once) when it is not all memory.
uint8_t* span(uint32_t address, uint32_t length) {
    const uint32_t a = mem_fold_mirror(address);
    if (mem_mapped(a, length)) return g_mem + a;
    rt_log_once(g_bad_buffer_logged, "ios: a request names %08X/%u, which is not memory: left alone", address,
                length);
    return nullptr;
}

}  // namespace

void ios_put32(uint32_t address, uint32_t value) {
    if (uint8_t* p = span(address, 4)) {
        value = __builtin_bswap32(value);
        std::memcpy(p, &value, 4);
    }
}

void ios_put16(uint32_t address, uint16_t value) {
    if (uint8_t* p = span(address, 2)) {
        value = __builtin_bswap16(value);
        std::memcpy(p, &value, 2);
    }
}

void ios_put8(uint32_t address, uint8_t value) {
    if (uint8_t* p = span(address, 1)) *p = value;
}

uint32_t ios_get32(uint32_t address) {
    const uint8_t* p = span(address, 4);
    return p ? mem_be32(p) : 0;
}

void ios_fill(uint32_t address, uint8_t value, uint32_t length) {
    if (length == 0) return;
    if (uint8_t* p = span(address, length)) std::memset(p, value, length);
}

void ios_copy_out(uint32_t address, const void* bytes, uint32_t length) {
    if (length == 0) return;
    if (uint8_t* p = span(address, length)) std::memcpy(p, bytes, length);
}

uint8_t* ios_span(uint32_t address, uint32_t length) { return span(address, length); }

std::string ios_string(uint32_t address, size_t max_length) { return guest_cstr(mem_fold_mirror(address), max_length); }
