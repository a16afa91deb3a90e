// What reading a queued first packet's headers costs the verdict path: the
// common SYN over IPv4 and IPv6, and an IPv6 SYN behind a routing header of
// 12 segments, whose extension headers are walked.

#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "platform/netfilter_filter/queued_packet.hpp"

namespace {

namespace netfilter = brackenfold::platform::netfilter_filter;

// A SYN with Linux's 20 bytes of options behind `ipHeader` bytes of IP
// header, the protocol named at `next`.
std::vector<std::uint8_t> syn(std::vector<std::uint8_t> ipHeader, std::size_t next) {
    ipHeader[next] = IPPROTO_TCP;
    const std::size_t tcp = ipHeader.size();
    ipHeader.resize(tcp + 40, 0);
    ipHeader[tcp] = 0x9c;  // port 40000
    ipHeader[tcp + 1] = 0x40;
    ipHeader[tcp + 3] = 80;
    ipHeader[tcp + 12] = 10 << 4;
    return ipHeader;
}

std::vector<std::uint8_t> ipv4Syn() {
    std::vector<std::uint8_t> header(20, 0);
    header[0] = 0x45;
    return syn(header, 9);
}

std::vector<std::uint8_t> ipv6Syn(std::size_t routingSegments) {
    std::vector<std::uint8_t> header(40, 0);
    header[0] = 0x60;
    if (routingSegments == 0) return syn(header, 6);
    header[6] = IPPROTO_ROUTING;
    header.resize(40 + 8 + 16 * routingSegments, 0);
    header[41] = static_cast<std::uint8_t>(2 * routingSegments);
    header[42] = 4;
    return syn(header, 40);
}

void measure(benchmark::State& state, const std::vector<std::uint8_t>& packet) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(netfilter::parsePacketHeaders(packet));
        benchmark::DoNotOptimize(netfilter::headerOverheadOf(packet));
    }
}

void BM_ReadIpv4Syn(benchmark::State& state) { measure(state, ipv4Syn()); }
void BM_ReadIpv6Syn(benchmark::State& state) { measure(state, ipv6Syn(0)); }
void BM_ReadIpv6SynBehindARoutingHeader(benchmark::State& state) { measure(state, ipv6Syn(12)); }

}  // namespace

BENCHMARK(BM_ReadIpv4Syn);
BENCHMARK(BM_ReadIpv6Syn);
BENCHMARK(BM_ReadIpv6SynBehindARoutingHeader);
