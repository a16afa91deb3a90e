/*
 * Converts between the kernel's socket addresses, asio endpoints, the text form that flows use and
 * the byte form of the socket lookup. The two original-destination functions read the kernel's
 * answer into a zeroed sockaddr_storage, and endpointOf turns that into a TCP or UDP endpoint.
 * Input that can't be read or parsed gives an absent result rather than an exception.
 */
#include "platform/linux_transparent_proxy/socket_addresses.hpp"

#include <linux/netfilter_ipv4.h>
#include <linux/netfilter_ipv6/ip6_tables.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

// The address is copied over the endpoint's own storage, family field included, so a default
// endpoint, which starts as IPv4, becomes IPv6 when a sockaddr_in6 is copied in. The port stays in
// network byte order throughout; asio converts it when asked.
template <typename Endpoint>
std::optional<Endpoint> endpointOf(const sockaddr_storage& storage) {
    Endpoint endpoint;
    if (storage.ss_family == AF_INET) {
        std::memcpy(endpoint.data(), &storage, sizeof(sockaddr_in));
    } else if (storage.ss_family == AF_INET6) {
        std::memcpy(endpoint.data(), &storage, sizeof(sockaddr_in6));
    } else {
        return std::nullopt;
    }
    return endpoint;
}

}  // namespace

std::optional<asio::ip::tcp::endpoint> originalTcpDestination(int acceptedSocket, bool ipv6) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const int level = ipv6 ? SOL_IPV6 : SOL_IP;
    const int option = ipv6 ? IP6T_SO_ORIGINAL_DST : SO_ORIGINAL_DST;
    // Fails, for example, when connection tracking has no entry for the socket's connection.
    if (::getsockopt(acceptedSocket, level, option, &storage, &length) != 0) return std::nullopt;
    return endpointOf<asio::ip::tcp::endpoint>(storage);
}

// Walks the control messages, skips unrelated ones and answers from the first that carries an
// original destination. Absent when there is none, as when the socket option was not set.
std::optional<asio::ip::udp::endpoint> originalUdpDestination(const msghdr& message) {
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
        sockaddr_storage storage{};
        if (control->cmsg_level == SOL_IP && control->cmsg_type == IP_ORIGDSTADDR) {
            // Copied out rather than cast, since control data need not be aligned for a socket
            // address.
            std::memcpy(&storage, CMSG_DATA(control), sizeof(sockaddr_in));
        } else if (control->cmsg_level == SOL_IPV6 && control->cmsg_type == IPV6_ORIGDSTADDR) {
            std::memcpy(&storage, CMSG_DATA(control), sizeof(sockaddr_in6));
        } else {
            continue;
        }
        return endpointOf<asio::ip::udp::endpoint>(storage);
    }
    return std::nullopt;
}

transparent_proxy::HostEndpoint hostEndpoint(const asio::ip::address& address, std::uint16_t port) {
    return {.hostname = address.to_string(), .port = std::to_string(port)};
}

// The hostname must be a literal address: nothing is resolved here.
std::optional<asio::ip::udp::endpoint> udpEndpoint(const transparent_proxy::HostEndpoint& endpoint) {
    std::error_code error;
    const auto address = asio::ip::make_address(endpoint.hostname, error);
    std::uint16_t port = 0;
    const auto* end = endpoint.port.data() + endpoint.port.size();
    const auto parsed = std::from_chars(endpoint.port.data(), end, port);
    // The whole port text must be a number that fits 16 bits: "443x" stops before the end and
    // "65536" is out of range, so both give an absent result.
    if (error || endpoint.port.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return asio::ip::udp::endpoint(address, port);
}

linux_code_identity::SocketEndpoints socketEndpoints(int protocol, const asio::ip::address& local,
                                                     std::uint16_t localPort, const asio::ip::address& remote,
                                                     std::uint16_t remotePort) {
    linux_code_identity::SocketEndpoints endpoints;
    // The family follows the local address alone, so both ends must be of the same family.
    endpoints.family = local.is_v4() ? AF_INET : AF_INET6;
    endpoints.protocol = protocol;
    // An IPv4 address fills the first 4 of the 16 bytes and leaves the other 12 as they were.
    // Bytes are in network order, while the ports below are plain host numbers.
    const auto copy = [](const asio::ip::address& address, std::array<std::uint8_t, 16>& into) {
        if (address.is_v4()) {
            const auto bytes = address.to_v4().to_bytes();
            std::copy(bytes.begin(), bytes.end(), into.begin());
        } else {
            const auto bytes = address.to_v6().to_bytes();
            std::copy(bytes.begin(), bytes.end(), into.begin());
        }
    };
    copy(local, endpoints.localAddress);
    copy(remote, endpoints.remoteAddress);
    endpoints.localPort = localPort;
    endpoints.remotePort = remotePort;
    return endpoints;
}

}  // namespace brackenfold::platform::linux_transparent_proxy
