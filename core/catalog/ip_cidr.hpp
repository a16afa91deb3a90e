#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/flow/ip_address.hpp"

namespace nerit::catalog {

// An address range of the address table. Bits beyond the prefix need not be
// zero: they are ignored.
struct IpCidr {
    flow::IpAddress address;
    std::uint8_t prefix_length = 0;  // at most 32 for IPv4, 128 for IPv6

    // "address/prefix" in the strict address forms; the prefix is a decimal
    // number of at most 255 with an optional leading "+" before the family
    // limit applies. White space around either part is ignored.
    static std::optional<IpCidr> parse(std::string_view text);

    // Same family and equal leading prefix bits; prefix 0 holds its whole family.
    bool contains(const flow::IpAddress& candidate) const;

    friend bool operator==(const IpCidr&, const IpCidr&) = default;
};

}  // namespace nerit::catalog
