/*
 * Tests the packet parsers on frames built in memory by the frame_builder helpers. The ParseIp
 * tests start from a valid packet and change a few bytes or cut it short to reach one check at a
 * time. The LinkLayer table wraps the same IPv4 packet in different link headers, and the last
 * test covers the cooked header. Parsed payloads are views, so a test that reads one keeps its
 * ByteVector in a local variable.
 */
#include "core/packet/ip_packet.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/packet/cooked.hpp"
#include "core/packet/pktap.hpp"
#include "core/packet/testing/frame_builder.hpp"

namespace nerit::packet {
namespace {

using namespace testing;

const ByteVector hello_payload{22, 3, 1, 0, 1};

// 45 bytes in all: a 20-byte IP header, a 20-byte TCP header and the 5 payload bytes. Tests below
// patch it by those offsets.
ByteVector v4_tcp(std::uint8_t flags = tcp_ack) {
    return ip_packet(ip("10.0.0.2"), ip("93.184.216.34"), 6, tcp_segment(50000, 443, flags, hello_payload));
}

ByteVector v6_udp() {
    return ip_packet(ip("2001:db8::2"), ip("2001:db8::1"), 17, udp_datagram(5353, 443, ByteVector{0xC3, 0, 0}));
}

TEST(ParseIp, Ipv4Tcp) {
    const ByteVector bytes = v4_tcp(tcp_ack | tcp_fin | tcp_rst);
    const auto packet = parse_ip(bytes);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->src, ip("10.0.0.2"));
    EXPECT_EQ(packet->dst, ip("93.184.216.34"));
    EXPECT_EQ(packet->total_len, bytes.size());
    const auto* tcp = std::get_if<Transport::Tcp>(&packet->transport.value);
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->src_port, 50000);
    EXPECT_EQ(tcp->dst_port, 443);
    EXPECT_TRUE(tcp->fin);
    EXPECT_TRUE(tcp->rst);
    EXPECT_TRUE(std::equal(tcp->payload.begin(), tcp->payload.end(), hello_payload.begin(), hello_payload.end()));

    // The temporary frame is gone after this line, so the payload view must not be read; the flags
    // are copies.
    const auto plain = parse_ip(v4_tcp(tcp_ack));
    const auto& ack_only = std::get<Transport::Tcp>(plain->transport.value);
    EXPECT_FALSE(ack_only.fin || ack_only.rst);
}

// The length field holds 11, 8 for the UDP header and 3 of payload; the parser adds 40 to reach
// the 51 bytes built.
TEST(ParseIp, Ipv6UdpCountsTheHeaderInTheLength) {
    const ByteVector bytes = v6_udp();
    const auto packet = parse_ip(bytes);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->src, ip("2001:db8::2"));
    EXPECT_EQ(packet->total_len, bytes.size());
    const auto* udp = std::get_if<Transport::Udp>(&packet->transport.value);
    ASSERT_TRUE(udp);
    EXPECT_EQ(udp->src_port, 5353);
    EXPECT_EQ(udp->dst_port, 443);
    EXPECT_EQ(udp->payload.size(), 3u);
}

TEST(ParseIp, LengthComesFromTheHeaderAndPayloadFromTheCapture) {
    ByteVector bytes = v4_tcp();
    bytes[2] = 0x05;  // claims 1280+ bytes
    // The header now says 0x052D, 1325 bytes, while 46 are captured; the extra byte must show up
    // in the payload, which makes 6.
    bytes.push_back(0xEE);
    const auto packet = parse_ip(bytes);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->total_len, be16(bytes, 2));
    EXPECT_EQ(std::get<Transport::Tcp>(packet->transport.value).payload.size(), hello_payload.size() + 1);
}

TEST(ParseIp, OnlyFirstFragmentsAreRead) {
    ByteVector more_fragments = v4_tcp();
    more_fragments[6] = 0x20;  // more fragments, offset 0
    EXPECT_TRUE(parse_ip(more_fragments));
    ByteVector later_fragment = v4_tcp();
    later_fragment[6] = 0x00;
    // The offset counts units of 8 bytes, so this fragment starts 1480 bytes in and would hold no
    // TCP header.
    later_fragment[7] = 185;
    EXPECT_FALSE(parse_ip(later_fragment));
}

// Gives nothing both for a refused packet and for one parsed as TCP or UDP, so a match proves that
// the packet was accepted and its transport was not.
std::optional<std::uint8_t> other_protocol(const ByteVector& bytes) {
    const auto packet = parse_ip(bytes);
    if (!packet) return std::nullopt;
    const auto* other = std::get_if<Transport::Other>(&packet->transport.value);
    if (!other) return std::nullopt;
    return other->protocol;
}

TEST(ParseIp, TransportsThatDoNotFitAreOther) {
    // Hop-by-hop is not followed, even when TCP comes after it.
    ByteVector hop_by_hop = ip_packet(ip("::1"), ip("::2"), 0, tcp_segment(1, 2, tcp_ack));
    EXPECT_EQ(other_protocol(hop_by_hop), 0);

    ByteVector data_offset_4 = v4_tcp();
    // Byte 12 of the TCP header holds the data offset in its upper nibble; 4 words are 16 bytes,
    // under the minimum of 20.
    data_offset_4[20 + 12] = 4 << 4;
    EXPECT_EQ(other_protocol(data_offset_4), 6);

    // Data offset 15 asks for 60 header bytes; 25 are there.
    ByteVector data_offset_15 = v4_tcp();
    data_offset_15[20 + 12] = 15 << 4;
    EXPECT_EQ(other_protocol(data_offset_15), 6);

    // One byte short of the UDP header's 8, then of the TCP header's 20; the last is a protocol
    // the walker has no parser for.
    EXPECT_EQ(other_protocol(ip_packet(ip("1.1.1.1"), ip("2.2.2.2"), 17, ByteVector(7, 0))), 17);
    EXPECT_EQ(other_protocol(ip_packet(ip("1.1.1.1"), ip("2.2.2.2"), 6, ByteVector(19, 0))), 6);
    EXPECT_EQ(other_protocol(ip_packet(ip("1.1.1.1"), ip("2.2.2.2"), 1, ByteVector(8, 0))), 1);
}

TEST(ParseIp, RefusesWhatIsNotIp) {
    EXPECT_FALSE(parse_ip({}));
    ByteVector version_5 = v4_tcp();
    version_5[0] = 0x55;
    EXPECT_FALSE(parse_ip(version_5));
    ByteVector header_16 = v4_tcp();
    header_16[0] = 0x44;
    EXPECT_FALSE(parse_ip(header_16));
    ByteVector header_past_end = v4_tcp();
    header_past_end.resize(24);
    // 7 words ask for 28 header bytes where 24 are left.
    header_past_end[0] = 0x47;
    EXPECT_FALSE(parse_ip(header_past_end));
    // One byte short of the fixed IPv6 header, then of the smallest IPv4 one.
    EXPECT_FALSE(parse_ip(Bytes(v6_udp()).first(39)));
    EXPECT_FALSE(parse_ip(Bytes(v4_tcp()).first(19)));
}

ByteVector with_family(std::uint32_t family, bool host_order, const ByteVector& ip_bytes) {
    ByteVector out(4);
    if (host_order) {
        std::memcpy(out.data(), &family, 4);
    } else {
        out = {};
        put32(out, family);
    }
    put(out, ip_bytes);
    return out;
}

// Each value after the 12 address bytes is written as 16 bits, tag contents included: {0x8100, 7,
// 0x0800} is a tag with value 7 and then the real EtherType at 16.
ByteVector ethernet(std::initializer_list<std::uint16_t> ethertypes, const ByteVector& ip_bytes) {
    ByteVector out(12, 0xAB);
    for (const std::uint16_t type : ethertypes) put16(out, type);
    put(out, ip_bytes);
    return out;
}

struct LinkCase {
    const char* what;
    std::uint32_t dlt;
    ByteVector bytes;
    bool parsed;
};

class LinkLayer : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkLayer, StripsItsHeader) {
    const auto packet = parse_ip_packet(GetParam().dlt, GetParam().bytes);
    EXPECT_EQ(packet.has_value(), GetParam().parsed) << GetParam().what;
    if (packet) {
        EXPECT_EQ(packet->src, ip("10.0.0.2")) << GetParam().what;
    }
}

// Built during static initialisation from hello_payload, which must stay defined above it in this
// file.
const ByteVector v4 = v4_tcp();

// The IPv6-family case carries IPv4 and still parses, since the version nibble decides. On a
// little-endian host, family 2 in the wrong byte order reads as 0x02000000 and is refused. The tag
// cut short leaves 16 bytes where a tagged frame needs 18.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkLayer,
    ::testing::Values(LinkCase{"null, IPv4", dlt_null, with_family(2, true, v4), true},
                      LinkCase{"null, IPv6 family", dlt_null, with_family(30, true, v4), true},
                      LinkCase{"null, family in network order", dlt_null, with_family(2, false, v4), false},
                      LinkCase{"null, Linux IPv6 family", dlt_null, with_family(10, true, v4), false},
                      LinkCase{"null, 3 bytes", dlt_null, {2, 0, 0}, false},
                      LinkCase{"loop, IPv4", dlt_loop, with_family(2, false, v4), true},
                      LinkCase{"loop, host order", dlt_loop, with_family(2, true, v4), false},
                      LinkCase{"ethernet", dlt_ethernet, ethernet({0x0800}, v4), true},
                      LinkCase{"ethernet, one tag", dlt_ethernet, ethernet({0x8100, 7, 0x0800}, v4), true},
                      LinkCase{"ethernet, two tags", dlt_ethernet, ethernet({0x8100, 7, 0x8100, 8, 0x0800}, v4),
                               false},
                      LinkCase{"ethernet, ARP", dlt_ethernet, ethernet({0x0806}, v4), false},
                      LinkCase{"ethernet, 13 bytes", dlt_ethernet, ByteVector(13, 0), false},
                      LinkCase{"ethernet, tag cut short", dlt_ethernet, ethernet({0x8100, 7}, {}), false},
                      LinkCase{"raw", dlt_raw, v4, true},
                      LinkCase{"cooked", dlt_linux_sll, sll(cooked_outgoing, v4), true},
                      LinkCase{"cooked v2", dlt_linux_sll2, sll2(cooked_to_host, v4), true},
                      LinkCase{"cooked, 15 bytes", dlt_linux_sll, ByteVector(15, 0), false},
                      LinkCase{"unknown link type", 147, v4, false}));

TEST(CookedHeader, GivesTheDirectionAndTheLink) {
    const ByteVector v4_bytes = v4_tcp();
    const auto sll_header = parse_cooked(dlt_linux_sll, sll(cooked_outgoing, v4_bytes, link_loopback));
    ASSERT_TRUE(sll_header);
    EXPECT_EQ(sll_header->packet_type, cooked_outgoing);
    EXPECT_EQ(sll_header->link_type, link_loopback);
    const auto sll2_header = parse_cooked(dlt_linux_sll2, sll2(cooked_multicast, v4_bytes));
    ASSERT_TRUE(sll2_header);
    EXPECT_EQ(sll2_header->packet_type, cooked_multicast);
    EXPECT_EQ(sll2_header->link_type, link_ethernet);
    EXPECT_FALSE(parse_cooked(dlt_raw, v4_bytes));
    EXPECT_FALSE(parse_cooked(dlt_linux_sll2, ByteVector(19, 0)));

    EXPECT_EQ(direction_flags(cooked_outgoing), pktap_outbound);
    EXPECT_EQ(direction_flags(cooked_to_host), pktap_inbound);
    EXPECT_EQ(direction_flags(cooked_broadcast), pktap_inbound);
    EXPECT_EQ(direction_flags(3), 0u);
    // The low byte alone would be 4, outgoing, so this checks that the whole 16-bit value is
    // compared.
    EXPECT_EQ(direction_flags(0x104), 0u);
}

}  // namespace
}  // namespace nerit::packet
