#pragma once

#include <cstdint>
#include <optional>

#include "core/packet/bytes.hpp"

namespace nerit::quic {

// A byte view with a read position, for the variable-length integers of
// RFC 9000 section 16. A read that runs out of bytes gives nothing and
// leaves the position where it was.
class Reader {
public:
    explicit Reader(packet::Bytes bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // The two high bits of the first byte give the length (1, 2, 4 or 8
    // bytes); the rest is the big-endian value.
    std::optional<std::uint64_t> varint() {
        if (remaining() < 1) return std::nullopt;
        const std::size_t length = std::size_t{1} << (bytes_[position_] >> 6);
        if (remaining() < length) return std::nullopt;
        std::uint64_t value = bytes_[position_] & 0x3Fu;
        for (std::size_t i = 1; i < length; ++i) value = value << 8 | bytes_[position_ + i];
        position_ += length;
        return value;
    }

    std::optional<std::uint8_t> u8() {
        if (remaining() < 1) return std::nullopt;
        return bytes_[position_++];
    }

    std::optional<packet::Bytes> take(std::uint64_t length) {
        if (remaining() < length) return std::nullopt;
        const packet::Bytes taken = bytes_.subspan(position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return taken;
    }

private:
    packet::Bytes bytes_;
    std::size_t position_ = 0;
};

}  // namespace nerit::quic
