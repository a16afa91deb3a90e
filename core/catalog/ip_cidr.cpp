/*
 * Parses "address/prefix" text and tests membership by comparing whole bytes, then the leftover
 * bits.
 */
#include "core/catalog/ip_cidr.hpp"

#include <cstddef>

#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

std::optional<std::uint8_t> parse_prefix_length(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so a long number stops before the unsigned can overflow and
        // the final cast loses nothing.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<IpCidr> IpCidr::parse(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto address = flow::IpAddress::parse(flow::trim_white_space(text.substr(0, slash)));
    const auto prefix_length = parse_prefix_length(flow::trim_white_space(text.substr(slash + 1)));
    if (!address || !prefix_length) return std::nullopt;
    // This limit keeps the byte indexes in contains within the address.
    if (*prefix_length > (address->is_v4() ? 32 : 128)) return std::nullopt;
    return IpCidr{*address, *prefix_length};
}

bool IpCidr::contains(const flow::IpAddress& candidate) const {
    if (candidate.family() != address.family()) return false;
    const auto& ours = address.bytes();
    const auto& theirs = candidate.bytes();
    const std::size_t whole_bytes = prefix_length / 8u;
    for (std::size_t i = 0; i < whole_bytes; ++i) {
        if (ours[i] != theirs[i]) return false;
    }
    const unsigned remaining_bits = prefix_length % 8u;
    // Returning here also keeps a /32 or /128 from reading past the last byte.
    if (remaining_bits == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xffu << (8 - remaining_bits));
    return ((ours[whole_bytes] ^ theirs[whole_bytes]) & mask) == 0;
}

}  // namespace nerit::catalog
