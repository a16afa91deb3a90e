#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/catalog/catalog.hpp"
#include "core/flow/ip_address.hpp"
#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

// The longest IPv6 text with an IPv4 tail; anything longer is not an address.
constexpr std::size_t max_address_length = 45;

// Private, loopback and link-local ranges, plus 0.0.0.0 and 255.255.255.255.
// An IPv6 address that embeds an IPv4 one is judged as the IPv6 address it
// is, as rules judge it: ::ffff:10.0.0.1 is not local here.
bool is_local(const flow::IpAddress& address) {
    const auto& b = address.bytes();
    if (address.is_v4()) {
        const auto all = [&](std::uint8_t value) {
            return b[0] == value && b[1] == value && b[2] == value && b[3] == value;
        };
        return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254) || all(0) || all(255);
    }
    const bool first_fifteen_zero = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
    const bool unspecified_or_loopback = first_fifteen_zero && b[15] <= 1;
    const bool unique_local = (b[0] & 0xfe) == 0xfc;                 // fc00::/7
    const bool link_local = b[0] == 0xfe && (b[1] & 0xc0) == 0x80;  // fe80::/10
    return unspecified_or_loopback || unique_local || link_local;
}

CatalogEntry local_network_entry() {
    return CatalogEntry{"Local network", "", Category::Unknown, "Private or loopback address on your local network.",
                        false};
}

}  // namespace

std::optional<CatalogEntry> catalog_ip(std::string_view ip) {
    const std::string_view text = flow::trim_white_space(ip);
    if (text.empty() || text.size() > max_address_length) return std::nullopt;
    const auto address = flow::IpAddress::parse(text);
    if (!address) return std::nullopt;
    if (is_local(*address)) return local_network_entry();
    for (const auto& [range, entry] : catalog().ips) {
        if (range.contains(*address)) return entry.to_ffi(false);
    }
    return std::nullopt;
}

}  // namespace nerit::catalog
