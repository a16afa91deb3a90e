/*
 * Covers the pass decision, the extraction of facts and the process name. The decision is tested
 * twice over: a parameterized table varies address and port for datagrams, and a second table
 * holds the address fixed while direction, protocol and both ports vary. Most flows are built by
 * toHost, and a test then sets the further fields it needs.
 */
#include "filter/flow_primitives.hpp"

#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

namespace content_filter = platform::content_filter;

// The constants of the same meaning in flow_primitives.cpp sit in an unnamed namespace and cannot
// be reached from here.
constexpr std::int32_t tcpProtocol = 6;
constexpr std::int32_t udpProtocol = 17;

// Leaves direction, hostname and local endpoint at FilterFlow's defaults. The protocol is TCP
// unless the caller says otherwise.
content_filter::FilterFlow toHost(std::string address, std::string port, std::int32_t protocol = tcpProtocol) {
    return {.remoteEndpoint = content_filter::HostEndpoint{std::move(address), std::move(port)},
            .socketProtocol = protocol};
}

struct Destination {
    std::string address;
    std::string port;
    bool essential;
};

// Each Destination becomes a test case of its own, so one wrong row does not hide the others.
class ConnectivityEssential : public ::testing::TestWithParam<Destination> {};

// Outbound datagrams, as the machine's own service traffic goes.
TEST_P(ConnectivityEssential, OnlyLocalAndEssentialServiceTrafficPassesUnjudged) {
    EXPECT_EQ(isConnectivityEssential(toHost(GetParam().address, GetParam().port, udpProtocol)), GetParam().essential)
        << GetParam().address << " port " << GetParam().port;
}

INSTANTIATE_TEST_SUITE_P(
    FlowPrimitives, ConnectivityEssential,
    ::testing::Values(
        // Essential services, whatever the address.
        Destination{"9.9.9.9", "53", true}, Destination{"192.0.2.1", "67", true}, Destination{"192.0.2.1", "68", true},
        Destination{"2001:db8::1", "546", true}, Destination{"2001:db8::1", "547", true},
        Destination{"224.0.0.251", "5353", true},
        // Local, unspecified, link-local and some multicast ranges.
        Destination{"127.0.0.1", "8080", true}, Destination{"::1", "443", true}, Destination{"0.0.0.0", "443", true},
        Destination{"::", "443", true}, Destination{"", "443", true}, Destination{"169.254.10.2", "80", true},
        Destination{"FE80::1", "443", true}, Destination{"239.255.255.250", "1900", true},
        Destination{"ff02::fb", "443", true}, Destination{"FF05::2", "443", true},
        // Everything else is judged, other multicast included.
        Destination{"225.1.2.3", "443", false}, Destination{"ff3e::1", "443", false},
        Destination{"198.51.100.7", "443", false}, Destination{"198.51.100.7", "", false},
        // A port that does not parse skips the port test only.
        Destination{"198.51.100.7", "53x", false}, Destination{"198.51.100.7", "70000", false},
        Destination{"127.0.0.1", "http", true}));

TEST(FlowPrimitives, OnlyTheMachinesOwnServiceTrafficPassesUnjudgedNeverAConnectionToAListener) {
    using enum content_filter::TrafficDirection;
    constexpr std::int32_t tcp = tcpProtocol;
    constexpr std::int32_t udp = udpProtocol;
    const struct {
        const char* what;
        content_filter::TrafficDirection direction;
        std::int32_t protocol;
        std::string remotePort;
        // Absent leaves the flow without a local endpoint, which an incoming flow needs in order
        // to pass.
        std::optional<std::string> localPort;
        bool essential;
    } cases[] = {
        // Out: DNS over either protocol, the other services over UDP.
        {"DNS", outbound, udp, "53", "40000", true},
        {"DNS over TCP", outbound, tcp, "53", "40000", true},
        {"DHCP request", outbound, udp, "67", "68", true},
        {"DHCPv6 solicit", outbound, udp, "547", "546", true},
        {"multicast DNS query", outbound, udp, "5353", "5353", true},
        {"one-shot multicast DNS query", outbound, udp, "5353", "40000", true},
        {"a framework that tells no direction", any, udp, "67", "68", true},
        {"TCP to the DHCP server's port", outbound, tcp, "67", "40000", false},
        {"TCP to the multicast DNS port", outbound, tcp, "5353", "40000", false},
        // In: the sender chose its port; the listener it reaches is a program's.
        {"TCP from port 53 to a listener", inbound, tcp, "53", "8080", false},
        {"UDP from port 53 to a listener", inbound, udp, "53", "8080", false},
        {"TCP from port 67 to a listener", inbound, tcp, "67", "8080", false},
        {"UDP from port 67 to a listener", inbound, udp, "67", "8080", false},
        {"UDP from port 68 to a listener", inbound, udp, "68", "8080", false},
        {"UDP from port 546 to a listener", inbound, udp, "546", "8080", false},
        {"UDP from port 547 to a listener", inbound, udp, "547", "8080", false},
        {"TCP from port 5353 to a listener", inbound, tcp, "5353", "8080", false},
        {"UDP from port 5353 to a listener", inbound, udp, "5353", "8080", false},
        {"a DNS query to this machine", inbound, udp, "40000", "53", false},
        // In, between two ports of one service: answers to this machine's
        // clients and its neighbours' announcements.
        {"DHCP offer", inbound, udp, "67", "68", true},
        {"DHCPv6 reply", inbound, udp, "547", "546", true},
        {"multicast DNS announcement", inbound, udp, "5353", "5353", true},
        {"TCP between the DHCP ports", inbound, tcp, "67", "68", false},
        {"ports of two services", inbound, udp, "67", "546", false},
        {"DNS from port 53 to port 53", inbound, udp, "53", "53", false},
        {"no local end known", inbound, udp, "67", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto flow = toHost("198.51.100.7", c.remotePort, c.protocol);
        flow.direction = c.direction;
        // Outgoing rows set a local port too, but the decision reads it only for incoming flows:
        // the one-shot query passes from port 40000.
        if (c.localPort) flow.localEndpoint = content_filter::HostEndpoint{"192.0.2.10", *c.localPort};
        // EXPECT lets the loop go on after a failure, and `what` tells which row it was.
        EXPECT_EQ(isConnectivityEssential(flow), c.essential) << c.what;
    }
}

// The two flows take different returns: the first has no remote endpoint at all, the second has
// one of another kind, with no address or port to test.
TEST(FlowPrimitives, FlowsWithoutAHostEndpointAreEssential) {
    EXPECT_TRUE(isConnectivityEssential({}));
    EXPECT_TRUE(isConnectivityEssential({.remoteEndpoint = content_filter::OtherEndpoint{"printer._ipp._tcp"}}));
}

TEST(FlowPrimitives, TakeTheFrameworkFactsAsGiven) {
    // The upper-case address must come back unchanged, since only the pass decision lower-cases
    // it.
    content_filter::FilterFlow flow = toHost("2001:DB8::7", "8443");
    flow.remoteHostname = "api.example.org";
    flow.direction = content_filter::TrafficDirection::inbound;
    EXPECT_EQ(extractPrimitives(flow), (FlowPrimitives{.remoteHost = "api.example.org",
                                                        .remoteIp = "2001:DB8::7",
                                                        .remotePort = 8443,
                                                        .proto = nerit::ProtoKind::Tcp,
                                                        .direction = nerit::DirectionKind::Inbound}));

    // Nearly every input here falls back to a default: the empty hostname becomes absent, 99999
    // exceeds 65535 and gives port 0, protocol 1 is neither TCP nor UDP and gives Other, and `any`
    // gives Outbound. The address is still kept.
    content_filter::FilterFlow odd = toHost("192.0.2.9", "99999");
    odd.remoteHostname = "";
    odd.socketProtocol = 1;
    odd.direction = content_filter::TrafficDirection::any;
    EXPECT_EQ(extractPrimitives(odd), (FlowPrimitives{.remoteHost = std::nullopt,
                                                       .remoteIp = "192.0.2.9",
                                                       .remotePort = 0,
                                                       .proto = nerit::ProtoKind::Other,
                                                       .direction = nerit::DirectionKind::Outbound}));

    content_filter::FilterFlow udp{.remoteEndpoint = content_filter::OtherEndpoint{"service"}, .socketProtocol = 17};
    EXPECT_EQ(extractPrimitives(udp).remoteIp, "0.0.0.0");
    EXPECT_EQ(extractPrimitives(udp).proto, nerit::ProtoKind::Udp);
}

TEST(FlowPrimitives, ProcessNamesAreTheLastPieceOfTheIdentifier) {
    EXPECT_EQ(processNameFor(std::string("a.b.Mail")), "Mail");
    EXPECT_EQ(processNameFor(std::string("curl")), "curl");
    // The trailing dot leaves an empty last piece, which does not replace "example".
    EXPECT_EQ(processNameFor(std::string("org.example.")), "example");
    // With no non-empty piece to choose, the identifier comes back whole.
    EXPECT_EQ(processNameFor(std::string("...")), "...");
    // An empty identifier is still an identifier and gives an empty name; "(unknown)" is kept for
    // an absent one.
    EXPECT_EQ(processNameFor(std::string("")), "");
    EXPECT_EQ(processNameFor(std::nullopt), "(unknown)");
}

}  // namespace
}  // namespace brackenfold::filter
