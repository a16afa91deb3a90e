#pragma once

// The facts of a new socket flow that do not depend on its process, and the
// flows the filter lets through without asking the core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/ffi/records.hpp"
#include "platform/content_filter/filter_flow.hpp"

namespace brackenfold::filter {

struct FlowPrimitives {
    // Absent when the framework gave none or an empty text.
    std::optional<std::string> remoteHost;
    // The host endpoint's text as given; "0.0.0.0" without a host endpoint.
    std::string remoteIp;
    // 0 without a host endpoint or when its port text does not parse.
    std::uint16_t remotePort = 0;
    nerit::ProtoKind proto = nerit::ProtoKind::Other;
    nerit::DirectionKind direction = nerit::DirectionKind::Outbound;

    friend bool operator==(const FlowPrimitives&, const FlowPrimitives&) = default;
};

FlowPrimitives extractPrimitives(const platform::content_filter::FilterFlow& flow);

// Local, link-local, multicast-announcement and the machine's own essential
// service traffic (DNS, DHCP, DHCPv6, multicast DNS), and flows without a
// host endpoint.
bool isConnectivityEssential(const platform::content_filter::FilterFlow& flow);

// The last dot-separated piece of the signing identifier (the identifier
// itself when it has no non-empty piece); "(unknown)" without one.
std::string processNameFor(const std::optional<std::string>& signingId);

// Decimal digits only, 0 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace brackenfold::filter
