#include "core/capture/cooked_labeler.hpp"

#include "core/packet/cooked.hpp"
#include "core/packet/ip_packet.hpp"

namespace nerit::capture {
namespace {

std::optional<SocketTuple> tuple_of(const packet::IpPacket& ip, bool outbound) {
    SocketTuple tuple;
    std::uint16_t src_port = 0;
    std::uint16_t dst_port = 0;
    if (const auto* tcp = std::get_if<packet::Transport::Tcp>(&ip.transport.value)) {
        tuple.proto = flow::Proto::Tcp;
        src_port = tcp->src_port;
        dst_port = tcp->dst_port;
    } else if (const auto* udp = std::get_if<packet::Transport::Udp>(&ip.transport.value)) {
        tuple.proto = flow::Proto::Udp;
        src_port = udp->src_port;
        dst_port = udp->dst_port;
    } else {
        return std::nullopt;
    }
    tuple.local_ip = outbound ? ip.src : ip.dst;
    tuple.local_port = outbound ? src_port : dst_port;
    tuple.remote_ip = outbound ? ip.dst : ip.src;
    tuple.remote_port = outbound ? dst_port : src_port;
    return tuple;
}

packet::PktapPacket labelled(std::uint32_t dlt, packet::Bytes frame, std::uint32_t flags,
                             const std::optional<packet::IpPacket>& ip, SocketOwners* owners) {
    packet::PktapPacket packet{.payload = frame, .dlt = dlt, .flags = flags, .pid = 0, .epid = -1};
    const auto tuple = ip && owners != nullptr ? tuple_of(*ip, flags == packet::pktap_outbound) : std::nullopt;
    if (!tuple) return packet;
    if (auto owner = owners->owner(*tuple)) {
        packet.pid = owner->pid;
        packet.comm = std::move(owner->comm);
    }
    const auto* tcp = std::get_if<packet::Transport::Tcp>(&ip->transport.value);
    if (tcp != nullptr && (tcp->fin || tcp->rst)) owners->forget(*tuple);
    return packet;
}

}  // namespace

CookedLabels label_cooked(std::uint32_t dlt, packet::Bytes frame, SocketOwners* owners) {
    CookedLabels labels;
    const auto header = packet::parse_cooked(dlt, frame);
    if (!header) return labels;
    const std::uint32_t flags = packet::direction_flags(header->packet_type);
    if (flags == 0) return labels;
    const auto ip = packet::parse_ip_packet(dlt, frame);

    // libpcap shows loopback traffic once, as received, so that each packet
    // is not listed twice. But this host's sending socket sent it as surely
    // as its receiving socket received it: hand it on as both, sent first,
    // so that each end's flow sees its own direction and its own process.
    if (header->link_type == packet::link_loopback && flags == packet::pktap_inbound) {
        labels.packets[labels.count++] = labelled(dlt, frame, packet::pktap_outbound, ip, owners);
    }
    labels.packets[labels.count++] = labelled(dlt, frame, flags, ip, owners);
    return labels;
}

}  // namespace nerit::capture
