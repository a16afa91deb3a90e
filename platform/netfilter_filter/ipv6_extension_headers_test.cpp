/*
 * Builds IPv6 packets with chosen chains of extension headers and checks where ipv6TransportHeader
 * finds the transport header, or that it finds none. The helpers make single headers whose length
 * bytes agree with their sizes, and testing::ipv6Packet puts them between the IPv6 header and the
 * transport header. Most cases also go through parsePacketHeaders, which must return the same
 * addresses and ports the packet was built from, or nothing where no transport header is found.
 */
#include "platform/netfilter_filter/ipv6_extension_headers.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/netfilter_filter/queued_packet.hpp"
#include "platform/netfilter_filter/test_messages.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using testing::key;

// A segment-routing header as a program sets it with IPV6_RTHDR: type 4,
// no segment left, `segments` addresses of 16 bytes.
std::vector<std::uint8_t> segmentRouting(std::size_t segments) {
    std::vector<std::uint8_t> header(8 + 16 * segments, 0);
    // The length counts eight-byte units beyond the first: 12 segments give 24, and (24 + 1) * 8 =
    // 200 = 8 + 16 * 12. It has to fit one byte, so 127 segments (254) are the most.
    header[1] = static_cast<std::uint8_t>(2 * segments);
    header[2] = 4;
    // This is the index of the last segment, counted from 0, so `segments` must be at least 1.
    header[4] = static_cast<std::uint8_t>(segments - 1);
    return header;
}

// Options of `bytes` (a multiple of 8 up to 2,048), padding alone.
std::vector<std::uint8_t> options(std::size_t bytes) {
    std::vector<std::uint8_t> header(bytes, 0);
    // 264 bytes give 32, since (32 + 1) * 8 = 264. At 2,048 the byte is 255, its highest value.
    header[1] = static_cast<std::uint8_t>(bytes / 8 - 1);
    return header;
}

// Its length counts in four-byte words, less two.
std::vector<std::uint8_t> authentication() {
    std::vector<std::uint8_t> header(24, 0);
    // 24 bytes are six words, less two is 4; the walk gets back (4 + 2) * 4 = 24.
    header[1] = 4;
    return header;
}

// Bytes 2 and 3 hold the offset and, in the lowest bit, the sign that more fragments follow.
// 0x0001 masked with 0xfff8 is 0, so this is a first fragment.
const std::vector<std::uint8_t> firstFragment{0, 0, 0x00, 0x01, 0, 0, 0, 1};

TEST(Ipv6ExtensionHeaders, TheTransportHeaderIsFoundBehindEveryChainASocketCanSend) {
    const auto tcp = key(IPPROTO_TCP, "fd00::2", 40000, "2001:db8::7", 443);
    const auto udp = key(IPPROTO_UDP, "fd00::2", 40001, "2001:db8::7", 443);
    // A routing header of 1 to 40 segments: from 12 on the TCP header lay
    // past the 256 bytes the queue used to copy.
    for (std::size_t segments = 1; segments <= 40; ++segments) {
        for (const auto& tuple : {tcp, udp}) {
            const auto packet = testing::ipv6Packet(tuple, {{IPPROTO_ROUTING, segmentRouting(segments)}});
            ASSERT_LE(packet.size(), headerCopyBytes);
            // The IPv6 header, the routing header's fixed part and its addresses: 12 segments put
            // the transport header at 240, 40 segments at 688.
            const std::size_t offset = 40 + 8 + 16 * segments;
            EXPECT_EQ(ipv6TransportHeader(packet), (TransportHeader{tuple.protocol, offset}))
                << segments << " segments";
            EXPECT_EQ(parsePacketHeaders(packet), tuple) << segments << " segments";
        }
    }

    // The offsets are written as sums of header sizes. The longest chain puts TCP at 8,232, within
    // the 8,300 bytes of headerCopyBytes, and has five headers where the walk allows eight. Its
    // routing header is 2,040 bytes long because whole 16-byte addresses do not fill 2,048.
    const struct {
        const char* what;
        std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> chain;
        std::size_t offset;
    } cases[] = {
        {"none", {}, 40},
        // What a remote sender put before a denied program's listener.
        {"264-byte destination options", {{IPPROTO_DSTOPTS, options(264)}}, 40 + 264},
        {"first fragment", {{IPPROTO_FRAGMENT, firstFragment}}, 48},
        // The longest chain a socket carries: each header at its longest.
        {"hop-by-hop, options, routing, options, each of 2,048 bytes",
         {{IPPROTO_HOPOPTS, options(2048)},
          {IPPROTO_DSTOPTS, options(2048)},
          {IPPROTO_ROUTING, segmentRouting(127)},
          {IPPROTO_DSTOPTS, options(2048)},
          {IPPROTO_FRAGMENT, firstFragment}},
         40 + 2048 + 2048 + 2040 + 2048 + 8},
        {"authentication header", {{IPPROTO_AH, authentication()}}, 40 + 24},
    };
    for (const auto& [what, chain, offset] : cases) {
        const auto packet = testing::ipv6Packet(tcp, chain);
        ASSERT_LE(packet.size(), headerCopyBytes) << what;
        EXPECT_EQ(ipv6TransportHeader(packet), (TransportHeader{IPPROTO_TCP, offset})) << what;
        EXPECT_EQ(parsePacketHeaders(packet), tcp) << what;
    }
}

TEST(Ipv6ExtensionHeaders, EveryTransportProtocolAFlowCanUseIsFoundWithItsOffset) {
    const std::array<int, 7> protocols{IPPROTO_TCP,    IPPROTO_UDP,  IPPROTO_UDPLITE, IPPROTO_ICMP,
                                       IPPROTO_ICMPV6, IPPROTO_SCTP, IPPROTO_DCCP};
    for (const int protocol : protocols) {
        auto packet = testing::ipv6Packet(key(IPPROTO_UDP, "fd00::2", 1, "2001:db8::7", 2),
                                          {{IPPROTO_DSTOPTS, options(16)}});
        // Byte 40 is the first of the options header and names what follows it. Only the number
        // changes and the bytes behind stay those of UDP, so just the protocol and the offset (40
        // + 16 = 56) are checked.
        packet[40] = static_cast<std::uint8_t>(protocol);
        EXPECT_EQ(ipv6TransportHeader(packet), (TransportHeader{packet[40], 56})) << protocol;
    }
}

TEST(Ipv6ExtensionHeaders, APacketWhoseTransportHeaderIsNotFoundIsNotRead) {
    const auto tcp = key(IPPROTO_TCP, "fd00::2", 40000, "2001:db8::7", 443);
    // 0x0501 masked with 0xfff8 is 0x0500, an offset of 1,280 bytes, so the transport header
    // travelled in an earlier fragment.
    const std::vector<std::uint8_t> laterFragment{0, 0, 0x05, 0x01, 0, 0, 0, 1};

    const auto longChain = testing::ipv6Packet(tcp, {{IPPROTO_ROUTING, segmentRouting(40)}});
    auto cutInTheChain = longChain;
    // The routing header's first bytes are still there and point to offset 688, far beyond the 256
    // that are left.
    cutInTheChain.resize(256);
    auto cutBeforeTheTransport = longChain;
    // The packet now ends at 688, exactly where TCP would begin: an offset equal to the size must
    // count as not found.
    cutBeforeTheTransport.resize(40 + 8 + 16 * 40);
    auto cutInTheFirstHeader = testing::ipv6Packet(tcp, {{IPPROTO_DSTOPTS, options(16)}});
    // Four bytes of the options header remain, fewer than the eight the walk asks for before it
    // reads a length.
    cutInTheFirstHeader.resize(44);
    // No next header (59), and an encrypted payload (50) whose transport
    // header nobody but its receiver reads.
    auto noNextHeader = testing::ipv6Packet(tcp, {{IPPROTO_DSTOPTS, options(8)}});
    noNextHeader[40] = IPPROTO_NONE;
    auto encrypted = testing::ipv6Packet(tcp);
    encrypted[6] = IPPROTO_ESP;
    // One more than the walk allows: after eight headers the next is still an options header, so
    // the walk gives up although the packet is complete.
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> nine(9, {IPPROTO_DSTOPTS, options(8)});

    const struct {
        const char* what;
        std::vector<std::uint8_t> packet;
    } cases[] = {
        {"copy cut inside the chain", cutInTheChain},
        {"copy cut where the transport header begins", cutBeforeTheTransport},
        {"copy cut inside an extension header's first bytes", cutInTheFirstHeader},
        {"later fragment", testing::ipv6Packet(tcp, {{IPPROTO_FRAGMENT, laterFragment}})},
        {"unknown next header", noNextHeader},
        {"encrypted payload", encrypted},
        {"more extension headers than a socket sends", testing::ipv6Packet(tcp, nine)},
        {"shorter than an IPv6 header", std::vector<std::uint8_t>(39, 0x60)},
    };
    for (const auto& [what, packet] : cases) {
        // Both must report nothing, so that no ports are read from bytes that are not a transport
        // header.
        EXPECT_EQ(ipv6TransportHeader(packet), std::nullopt) << what;
        EXPECT_EQ(parsePacketHeaders(packet), std::nullopt) << what;
    }
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
