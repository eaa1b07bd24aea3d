// Little-endian access to byte buffers. Every binary format of the library is
// read and written through these, with bounds checks: a read past the end
// answers false and leaves the value untouched, never reads outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cu {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// Big-endian words, for the ciphers that read their blocks so.
inline uint32_t LoadU32BigEndian(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void StoreU32BigEndian(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Bounds-checked reads at explicit offsets of a buffer that the reader does not own.
class ByteView {
public:
    ByteView() = default;
    ByteView(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit ByteView(const std::vector<uint8_t>& bytes) : ByteView(bytes.data(), bytes.size()) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }

    bool U8(size_t offset, uint8_t& out) const
    {
        if (!Has(offset, 1)) return false;
        out = data_[offset];
        return true;
    }
    bool U16(size_t offset, uint16_t& out) const
    {
        if (!Has(offset, 2)) return false;
        out = LoadU16(data_ + offset);
        return true;
    }
    bool I16(size_t offset, int16_t& out) const
    {
        uint16_t v = 0;
        if (!U16(offset, v)) return false;
        out = static_cast<int16_t>(v);
        return true;
    }
    bool U32(size_t offset, uint32_t& out) const
    {
        if (!Has(offset, 4)) return false;
        out = LoadU32(data_ + offset);
        return true;
    }
    bool I32(size_t offset, int32_t& out) const
    {
        uint32_t v = 0;
        if (!U32(offset, v)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    bool Bytes(size_t offset, size_t count, void* out) const
    {
        if (!Has(offset, count)) return false;
        if (count != 0) std::memcpy(out, data_ + offset, count);
        return true;
    }
    // A NUL-terminated text in a field of fieldSize bytes; a field without a
    // NUL gives its whole content.
    bool Text(size_t offset, size_t fieldSize, std::string& out) const
    {
        if (!Has(offset, fieldSize)) return false;
        const char* p = reinterpret_cast<const char*>(data_ + offset);
        size_t n = 0;
        while (n < fieldSize && p[n] != '\0') ++n;
        out.assign(p, n);
        return true;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A sequential reader over a ByteView; once a read fails, every later read fails.
class ByteReader {
public:
    explicit ByteReader(ByteView view) : view_(view) {}
    ByteReader(const void* data, size_t size) : view_(data, size) {}

    size_t offset() const { return offset_; }
    size_t remaining() const { return ok_ ? view_.size() - offset_ : 0; }
    bool ok() const { return ok_; }

    bool U8(uint8_t& out) { return Step(view_.U8(offset_, out), 1); }
    bool U16(uint16_t& out) { return Step(view_.U16(offset_, out), 2); }
    bool I16(int16_t& out) { return Step(view_.I16(offset_, out), 2); }
    bool U32(uint32_t& out) { return Step(view_.U32(offset_, out), 4); }
    bool I32(int32_t& out) { return Step(view_.I32(offset_, out), 4); }
    bool Bytes(size_t count, void* out) { return Step(view_.Bytes(offset_, count, out), count); }
    bool Skip(size_t count) { return Step(view_.Has(offset_, count), count); }

private:
    bool Step(bool ok, size_t count)
    {
        if (!ok_ || !ok) {
            ok_ = false;
            return false;
        }
        offset_ += count;
        return true;
    }

    ByteView view_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// Writes at explicit offsets of an owned buffer, growing it with zero bytes as needed.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t size) : bytes_(size, 0) {}
    explicit ByteBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    ByteView view() const { return ByteView(bytes_); }

    void PutU8(size_t offset, uint8_t v) { Reserve(offset, 1)[0] = v; }
    void PutU16(size_t offset, uint16_t v) { StoreU16(Reserve(offset, 2), v); }
    void PutU32(size_t offset, uint32_t v) { StoreU32(Reserve(offset, 4), v); }
    void PutBytes(size_t offset, const void* data, size_t count)
    {
        if (count != 0) std::memcpy(Reserve(offset, count), data, count);
    }
    // Text into a field of fieldSize bytes, cut to fieldSize - 1 bytes and
    // NUL-padded.
    void PutText(size_t offset, size_t fieldSize, const std::string& text)
    {
        if (fieldSize == 0) return;
        uint8_t* p = Reserve(offset, fieldSize);
        size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
        std::memset(p, 0, fieldSize);
        if (n != 0) std::memcpy(p, text.data(), n);
    }

    void AppendU8(uint8_t v) { PutU8(bytes_.size(), v); }
    void AppendU16(uint16_t v) { PutU16(bytes_.size(), v); }
    void AppendU32(uint32_t v) { PutU32(bytes_.size(), v); }
    void AppendBytes(const void* data, size_t count) { PutBytes(bytes_.size(), data, count); }

private:
    uint8_t* Reserve(size_t offset, size_t count)
    {
        if (bytes_.size() < offset + count) bytes_.resize(offset + count, 0);
        return bytes_.data() + offset;
    }

    std::vector<uint8_t> bytes_;
};

} // namespace cu
