// libFuzzer target: the capture header, the cooked header and the IP, TCP
// and UDP walker on any bytes. Every view they hand out must lie inside the
// input.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/packet/cooked.hpp"
#include "core/packet/ip_packet.hpp"
#include "core/packet/pktap.hpp"

namespace {

using nerit::packet::Bytes;

void check_inside(Bytes view, Bytes whole) {
    if (view.empty()) return;
    if (view.data() < whole.data() || view.data() + view.size() > whole.data() + whole.size()) __builtin_trap();
}

void walk(std::uint32_t dlt, Bytes bytes) {
    const auto ip = nerit::packet::parse_ip_packet(dlt, bytes);
    if (!ip) return;
    using nerit::packet::Transport;
    if (const auto* tcp = std::get_if<Transport::Tcp>(&ip->transport.value)) check_inside(tcp->payload, bytes);
    if (const auto* udp = std::get_if<Transport::Udp>(&ip->transport.value)) check_inside(udp->payload, bytes);
}

constexpr std::array<std::uint32_t, 6> link_types{nerit::packet::dlt_null,      nerit::packet::dlt_ethernet,
                                                  nerit::packet::dlt_raw,       nerit::packet::dlt_loop,
                                                  nerit::packet::dlt_linux_sll, nerit::packet::dlt_linux_sll2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    if (const auto header = nerit::packet::parse_pktap(bytes)) {
        check_inside(header->payload, bytes);
        walk(header->dlt, header->payload);
    }
    if (size == 0) return 0;
    // The first byte picks the link layer for the rest.
    const std::uint32_t dlt = link_types[data[0] % link_types.size()];
    const Bytes frame = bytes.subspan(1);
    nerit::packet::parse_cooked(dlt, frame);
    walk(dlt, frame);
    return 0;
}
