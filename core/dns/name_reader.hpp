#pragma once

#include "core/dns/dns_message.hpp"

namespace nerit::dns {

enum class Compression : std::uint8_t { Follow, Refuse };

// read_name, optionally refusing compression pointers (queries carry none).
std::optional<NameRead> read_name(Bytes message, std::size_t offset, Compression compression);

// Big-endian 16-bit value at `offset`; the caller has checked the bounds.
inline std::uint16_t read_u16(Bytes message, std::size_t offset) {
    return static_cast<std::uint16_t>((message[offset] << 8) | message[offset + 1]);
}

}  // namespace nerit::dns
