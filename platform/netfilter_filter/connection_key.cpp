/*
 * Hashes a connection key for use in hash tables and turns the raw bytes of an address into text.
 */
#include "platform/netfilter_filter/connection_key.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace brackenfold::platform::netfilter_filter {

// Mixes in every field that equality compares and nothing else, so equal keys hash alike; a field
// added to the key belongs here too.
std::size_t ConnectionKeyHash::operator()(const ConnectionKey& key) const noexcept {
    std::size_t hash = std::size_t{key.family} << 8 | key.protocol;
    for (const std::uint8_t byte : key.source) hash = hash * 131 + byte;
    for (const std::uint8_t byte : key.destination) hash = hash * 131 + byte;
    return hash * 0x9E3779B97F4A7C15ull ^ (std::size_t{key.sourcePort} << 16 | key.destinationPort);
}

std::string addressText(std::uint8_t family, const std::array<std::uint8_t, 16>& address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    // An unknown family gives an empty string.
    if (::inet_ntop(family, address.data(), text.data(), text.size()) == nullptr) return {};
    return text.data();
}

}  // namespace brackenfold::platform::netfilter_filter
