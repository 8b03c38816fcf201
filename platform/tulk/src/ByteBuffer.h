#ifndef TULK_IMPL_BYTEBUFFER_H
#define TULK_IMPL_BYTEBUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace TULK {
namespace impl {

// A growable, move-only byte array whose new bytes are left uninitialised:
// frames are filled by memcpy or by recv, so zero-filling megabytes first
// would only cost time.
class ByteBuffer {
public:
    ByteBuffer() noexcept : m_data(nullptr), m_size(0), m_capacity(0) {}
    ~ByteBuffer() { std::free(m_data); }
    ByteBuffer(ByteBuffer&& other) noexcept : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        if (this != &other) {
            std::free(m_data);
            m_data = other.m_data;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            other.m_data = nullptr;
            other.m_size = other.m_capacity = 0;
        }
        return *this;
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    uint8_t* data() noexcept { return m_data; }
    const uint8_t* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    size_t capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }

    void reserve(size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        void* p = std::realloc(m_data, capacity);
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<uint8_t*>(p);
        m_capacity = capacity;
    }

    // Sets the size; bytes beyond the old size are uninitialised.
    void resize(size_t size)
    {
        if (size > m_capacity)
            reserve(size);
        m_size = size;
    }

    // Appends n uninitialised bytes and returns where they start.
    uint8_t* append(size_t n)
    {
        size_t needed = m_size + n;
        if (needed > m_capacity) {
            size_t grown = m_capacity < 256 ? 256 : m_capacity * 2;
            reserve(grown > needed ? grown : needed);
        }
        uint8_t* p = m_data + m_size;
        m_size = needed;
        return p;
    }

    void append(const void* bytes, size_t n)
    {
        if (n)
            std::memcpy(append(n), bytes, n);
    }

    void clear() noexcept { m_size = 0; }

private:
    uint8_t* m_data;
    size_t m_size;
    size_t m_capacity;
};

// Bytes of a frame kept outside its buffer (a large list sent straight from
// the caller's memory): they go in before the buffer's byte at offset.
struct BufferSegment {
    size_t offset;
    const uint8_t* data;
    size_t size;
};

} // namespace impl
} // namespace TULK

#endif
