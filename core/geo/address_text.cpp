/*
 * Turns address text into canonical text by trimming, parsing and printing it again. One function
 * answers only for IPv6 addresses that carry an IPv4 one; the other keeps the address family as
 * written.
 */
#include "core/geo/address_text.hpp"

#include "core/flow/ip_address.hpp"
#include "core/flow/text.hpp"
#include "core/geo/embedded_ipv4.hpp"
#include "core/geo/max_address_length.hpp"

namespace nerit::geo {

std::optional<std::string> embedded_ipv4_of(std::string_view ip) {
    const std::string_view text = flow::trim_white_space(ip);
    if (text.empty() || text.size() > max_address_length) return std::nullopt;
    const auto address = flow::IpAddress::parse(text);
    if (!address || address->is_v4()) return std::nullopt;
    const flow::IpAddress unwrapped = unwrap_embedded_ipv4(*address);
    // Still IPv6 here means that no known prefix matched, so nothing is embedded.
    if (!unwrapped.is_v4()) return std::nullopt;
    return unwrapped.to_text();
}

std::optional<std::string> normalized_remote_ip(std::string_view ip) {
    const auto address = flow::IpAddress::parse(flow::trim_white_space(ip));
    if (!address || address->is_unspecified()) return std::nullopt;
    return address->to_text();
}

}  // namespace nerit::geo
