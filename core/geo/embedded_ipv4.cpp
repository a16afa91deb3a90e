/*
 * Compares the first twelve bytes of an IPv6 address with two fixed prefixes and, on a match,
 * builds an IPv4 address from the last four. Other addresses are returned as they came.
 */
#include "core/geo/embedded_ipv4.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace nerit::geo {
namespace {

constexpr std::array<std::uint8_t, 12> ipv4_mapped_prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 12> nat64_prefix{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

flow::IpAddress unwrap_embedded_ipv4(const flow::IpAddress& address) {
    if (address.is_v4()) return address;
    const auto& bytes = address.bytes();
    const auto has_prefix = [&](const std::array<std::uint8_t, 12>& prefix) {
        return std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    if (!has_prefix(ipv4_mapped_prefix) && !has_prefix(nat64_prefix)) return address;
    // 64:ff9b::102:304 ends in the bytes 01 02 03 04, which gives 1.2.3.4.
    return flow::IpAddress::v4({bytes[12], bytes[13], bytes[14], bytes[15]});
}

}  // namespace nerit::geo
