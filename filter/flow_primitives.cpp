/*
 * Reduces the framework's flow record to the plain facts the core works with, and decides which
 * flows pass without being judged. That decision looks at the kind of endpoint, then the service
 * ports, then the address text, and stops at the first match. Both paths read ports through
 * parsePort, but differ when it fails: the extracted facts carry port 0, while the decision just
 * moves on to the address. The functions keep no state, so each result depends on the arguments
 * alone.
 */
#include "filter/flow_primitives.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;

namespace {

constexpr std::int32_t protocolTcp = 6;
constexpr std::int32_t protocolUdp = 17;

constexpr std::uint16_t dnsPort = 53;
// The ports of each service this machine runs over UDP for its own
// connectivity: DHCP's server and client, DHCPv6's client and server,
// multicast DNS.
constexpr std::array<std::array<std::uint16_t, 2>, 3> udpServicePorts = {{{67, 68}, {546, 547}, {5353, 5353}}};
// Matched against the whole address, while the prefixes below match its start. Entries in both
// lists must be lower case, because the address is lower-cased before the comparison.
constexpr std::array<std::string_view, 4> unspecifiedOrLoopbackHosts = {"", "0.0.0.0", "::", "::1"};
// The IPv6 multicast entries cover three characters: "ff02::fb" matches "ff0", while "ff3e::1"
// matches none and is judged.
constexpr std::array<std::string_view, 8> exemptHostPrefixes = {"127.", "169.254.", "fe80:", "224.",
                                                                "239.", "ff0",      "ff1",   "ff2"};

// Changes only ASCII letters, whatever the locale.
std::string lowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// A service with a single port, such as multicast DNS, repeats it in the pair and so needs no case
// of its own.
bool ofService(const std::array<std::uint16_t, 2>& ports, std::uint16_t port) {
    return port == ports[0] || port == ports[1];
}

// The machine's own DNS, DHCP, DHCPv6 and multicast DNS: DNS out to its port
// over either protocol; the UDP services out to any of their ports, or in
// between two ports of one service (a server answering this machine's
// client, a neighbour's announcement). Anything else coming in reaches a
// program's listener, whatever port it was sent from, and is judged.
bool isEssentialService(const content_filter::FilterFlow& flow, std::uint16_t remotePort) {
    const bool udp = flow.socketProtocol == protocolUdp;
    // Tested against inbound, not for outbound, so a flow whose direction is `any` is treated as
    // outgoing.
    if (flow.direction != content_filter::TrafficDirection::inbound) {
        const auto toService = [&](const auto& ports) { return ofService(ports, remotePort); };
        return remotePort == dnsPort || (udp && std::any_of(udpServicePorts.begin(), udpServicePorts.end(), toService));
    }
    // Without a local endpoint the second port of the pair cannot be checked, so the flow is
    // judged.
    if (!udp || !flow.localEndpoint) return false;
    const auto localPort = parsePort(flow.localEndpoint->port);
    // Both ports must lie in the same pair: from 67 to 68 passes, from 67 to 546 does not. DNS has
    // no pair here, so nothing incoming from port 53 passes by this test.
    return localPort && std::any_of(udpServicePorts.begin(), udpServicePorts.end(), [&](const auto& ports) {
               return ofService(ports, remotePort) && ofService(ports, *localPort);
           });
}

}  // namespace

std::optional<std::uint16_t> parsePort(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Digits that exceed 16 bits end here: "70000" is reported as out of range and gives no port,
    // rather than a wrapped 4464.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return port;
}

FlowPrimitives extractPrimitives(const content_filter::FilterFlow& flow) {
    // Fields not named here start at their defaults (port 0, Other, Outbound), and the steps below
    // replace them only where the flow has a matching value. A direction of `any` therefore stays
    // Outbound.
    FlowPrimitives primitives{.remoteIp = "0.0.0.0"};
    if (flow.remoteHostname && !flow.remoteHostname->empty()) primitives.remoteHost = flow.remoteHostname;
    if (flow.remoteEndpoint) {
        if (const auto* host = std::get_if<content_filter::HostEndpoint>(&*flow.remoteEndpoint)) {
            primitives.remoteIp = host->hostname;
            primitives.remotePort = parsePort(host->port).value_or(0);
        }
    }
    if (flow.socketProtocol == protocolTcp) primitives.proto = nerit::ProtoKind::Tcp;
    if (flow.socketProtocol == protocolUdp) primitives.proto = nerit::ProtoKind::Udp;
    if (flow.direction == content_filter::TrafficDirection::inbound) primitives.direction = nerit::DirectionKind::Inbound;
    return primitives;
}

bool isConnectivityEssential(const content_filter::FilterFlow& flow) {
    if (!flow.remoteEndpoint) return true;
    const auto* host = std::get_if<content_filter::HostEndpoint>(&*flow.remoteEndpoint);
    if (host == nullptr) return true;
    if (const auto port = parsePort(host->port); port && isEssentialService(flow, *port)) return true;
    // Lets "FE80::1" match the prefix "fe80:". The copy is used for this comparison only;
    // extractPrimitives hands on the text as given.
    const std::string address = lowerCased(host->hostname);
    if (std::find(unspecifiedOrLoopbackHosts.begin(), unspecifiedOrLoopbackHosts.end(), address) !=
        unspecifiedOrLoopbackHosts.end()) {
        return true;
    }
    return std::any_of(exemptHostPrefixes.begin(), exemptHostPrefixes.end(),
                       [&](std::string_view prefix) { return address.starts_with(prefix); });
}

std::string processNameFor(const std::optional<std::string>& signingId) {
    if (!signingId) return "(unknown)";
    const std::string_view identifier = *signingId;
    std::string_view last;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        // When no dot is left, find returns npos and min turns it into the length, so `start`
        // becomes length + 1 and the loop ends. For "org.example." the pieces are "org", "example"
        // and an empty one at 12, which is skipped, leaving "example".
        const std::size_t dot = std::min(identifier.find('.', start), identifier.size());
        if (dot > start) last = identifier.substr(start, dot - start);
        start = dot + 1;
    }
    return std::string(last.empty() ? identifier : last);
}

}  // namespace brackenfold::filter
