/*
 * Converts a flow's address and port text into asio endpoints without ever throwing on bad text or
 * asking a resolver. TCP and UDP share one template that differs only in the endpoint type it
 * builds.
 */
#include "proxy/endpoint_text.hpp"

#include <charconv>
#include <string>

namespace brackenfold::proxy {

namespace {

template <class Endpoint>
std::optional<Endpoint> destination(const platform::transparent_proxy::HostEndpoint& endpoint) {
    const auto port = portNumber(endpoint.port);
    if (!port) return std::nullopt;
    std::error_code error;
    // The overload with an error code reports a host name as an error instead of throwing; IPv4
    // and IPv6 literals both pass.
    const auto address = asio::ip::make_address(endpoint.hostname, error);
    if (error) return std::nullopt;
    return Endpoint(address, *port);
}

}  // namespace

std::optional<std::uint16_t> portNumber(std::string_view text) {
    std::uint16_t port = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    // "44a" parses as 44 but stops before the end, and 65536 overflows the 16-bit type, so both
    // are refused; "0" passes.
    if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return port;
}

std::optional<asio::ip::tcp::endpoint> tcpDestination(const platform::transparent_proxy::HostEndpoint& endpoint) {
    return destination<asio::ip::tcp::endpoint>(endpoint);
}

std::optional<asio::ip::udp::endpoint> udpDestination(const platform::transparent_proxy::HostEndpoint& endpoint) {
    return destination<asio::ip::udp::endpoint>(endpoint);
}

}  // namespace brackenfold::proxy
