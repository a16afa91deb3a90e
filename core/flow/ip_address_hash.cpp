/*
 * Hashes only the bytes the address's family uses, four or sixteen, then flips the lowest bit for
 * IPv6.
 */
#include "core/flow/ip_address_hash.hpp"

#include <functional>
#include <string_view>

namespace nerit::flow {

std::size_t IpAddressHash::operator()(const IpAddress& ip) const noexcept {
    const auto& bytes = ip.bytes();
    const std::size_t length = ip.is_v4() ? 4 : bytes.size();
    const std::string_view key(reinterpret_cast<const char*>(bytes.data()), length);
    return std::hash<std::string_view>{}(key) ^ (ip.is_v4() ? 0 : 1);
}

}  // namespace nerit::flow
