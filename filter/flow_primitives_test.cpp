#include "filter/flow_primitives.hpp"

#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

namespace content_filter = platform::content_filter;

content_filter::FilterFlow toHost(std::string address, std::string port) {
    return {.remoteEndpoint = content_filter::HostEndpoint{std::move(address), std::move(port)}, .socketProtocol = 6};
}

struct Destination {
    std::string address;
    std::string port;
    bool essential;
};

class ConnectivityEssential : public ::testing::TestWithParam<Destination> {};

TEST_P(ConnectivityEssential, OnlyLocalAndEssentialServiceTrafficPassesUnjudged) {
    EXPECT_EQ(isConnectivityEssential(toHost(GetParam().address, GetParam().port)), GetParam().essential)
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

TEST(FlowPrimitives, FlowsWithoutAHostEndpointAreEssential) {
    EXPECT_TRUE(isConnectivityEssential({}));
    EXPECT_TRUE(isConnectivityEssential({.remoteEndpoint = content_filter::OtherEndpoint{"printer._ipp._tcp"}}));
}

TEST(FlowPrimitives, TakeTheFrameworkFactsAsGiven) {
    content_filter::FilterFlow flow = toHost("2001:DB8::7", "8443");
    flow.remoteHostname = "api.example.org";
    flow.direction = content_filter::TrafficDirection::inbound;
    EXPECT_EQ(extractPrimitives(flow), (FlowPrimitives{.remoteHost = "api.example.org",
                                                        .remoteIp = "2001:DB8::7",
                                                        .remotePort = 8443,
                                                        .proto = nerit::ProtoKind::Tcp,
                                                        .direction = nerit::DirectionKind::Inbound}));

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
    EXPECT_EQ(processNameFor(std::string("org.example.")), "example");
    EXPECT_EQ(processNameFor(std::string("...")), "...");
    EXPECT_EQ(processNameFor(std::string("")), "");
    EXPECT_EQ(processNameFor(std::nullopt), "(unknown)");
}

}  // namespace
}  // namespace brackenfold::filter
