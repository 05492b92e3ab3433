// The bytes of render records on their way to the renderer. They grow by whole
// vertex arrays and textures that decoding writes at once, so growth leaves the
// new bytes as they are: filling them first would cost a second pass over the
// memory (a vector does that, or a loop per byte under the sanitizers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

class RecordBuffer {
public:
    RecordBuffer() = default;
    RecordBuffer(size_t n, uint8_t fill) : RecordBuffer() {
        resize(n);
        if (n) std::memset(bytes_.get(), fill, n);
    }
    RecordBuffer(const RecordBuffer& o) : RecordBuffer() { *this = o; }
    RecordBuffer(RecordBuffer&& o) noexcept { swap(o); }
    RecordBuffer& operator=(const RecordBuffer& o) {
        if (this == &o) return *this;
        size_ = 0;
        resize(o.size_);
        if (o.size_) std::memcpy(bytes_.get(), o.bytes_.get(), o.size_);
        return *this;
    }
    RecordBuffer& operator=(RecordBuffer&& o) noexcept {
        RecordBuffer gone;
        gone.swap(o);
        swap(gone);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

    // Bytes past the old size are left as they are.
    void resize(size_t n) {
        if (n > capacity_) reserve(std::max(n, capacity_ * 2));
        size_ = n;
    }
    void reserve(size_t n) {
        if (n <= capacity_) return;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[n]);
        if (size_) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = n;
    }
    // Opens n bytes at `at`, left as they are, moving what follows.
    void insert_gap(size_t at, size_t n) {
        const size_t tail = size_ - at;
        resize(size_ + n);
        if (tail) std::memmove(bytes_.get() + at + n, bytes_.get() + at, tail);
    }
    void clear() { size_ = 0; }
    void swap(RecordBuffer& o) noexcept {
        std::swap(bytes_, o.bytes_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
    }

    friend bool operator==(const RecordBuffer& a, const RecordBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.bytes_.get(), b.bytes_.get(), a.size_) == 0);
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0, capacity_ = 0;
};
