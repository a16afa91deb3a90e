#pragma once

// Bounds-checked reading of untrusted bytes. Every parser of the module reads
// through these, so an over-read has one place to hide, not fifty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nerit::packet {

// A view into the caller's buffer; nothing is copied.
using Bytes = std::span<const std::uint8_t>;

// Big-endian integers at an offset the caller has already bounds-checked.
inline std::uint16_t be16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
inline std::uint32_t be24(Bytes bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 16 | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           bytes[at + 2];
}
inline std::uint32_t be32(Bytes bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | be24(bytes, at + 1);
}

// True when `length` bytes starting at `offset` lie inside `size` bytes,
// written so that no sum can wrap.
inline bool fits(std::size_t size, std::size_t offset, std::size_t length) {
    return offset <= size && length <= size - offset;
}

// A byte view with a read position that moves forward as bytes are consumed.
// A read that would pass the end gives nothing and leaves the position alone.
class Cursor {
public:
    explicit Cursor(Bytes bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    std::optional<std::uint8_t> u8() {
        if (remaining() < 1) return std::nullopt;
        return bytes_[position_++];
    }
    std::optional<std::uint16_t> u16() {
        if (remaining() < 2) return std::nullopt;
        const std::uint16_t value = be16(bytes_, position_);
        position_ += 2;
        return value;
    }
    std::optional<std::uint32_t> u24() {
        if (remaining() < 3) return std::nullopt;
        const std::uint32_t value = be24(bytes_, position_);
        position_ += 3;
        return value;
    }
    std::optional<Bytes> take(std::size_t length) {
        if (remaining() < length) return std::nullopt;
        const Bytes taken = bytes_.subspan(position_, length);
        position_ += length;
        return taken;
    }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

}  // namespace nerit::packet
