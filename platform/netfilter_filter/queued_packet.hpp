#pragma once

// A packet the kernel queued for a verdict, read from its queue message:
// the packet's own headers, the connection conntrack attached to it (on
// kernels that can attach it), the user of the sending socket, and the hook
// that queued it.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/linux_code_identity/socket_owner.hpp"
#include "platform/netfilter_filter/connection_key.hpp"

struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

enum class PacketDirection : std::uint8_t { outbound, inbound };
// A rejected packet is accepted with `rejectMark`, which rules of ours in the
// filter table answer with a TCP reset or an ICMP port unreachable: only
// that table has REJECT, and the queue sits in mangle. A program whose
// connection is refused learns so at once instead of retrying for minutes.
// A dropped packet is one the daemon had no room to judge: silently gone, so
// that its program sends it again (a SYN is retried after a second).
enum class PacketVerdict : std::uint8_t { accept, reject, drop };

// The whole mark, not a bit of it: other software marks packets too, and only
// a packet we marked can carry exactly this value.
inline constexpr std::uint32_t rejectMark = 0x62664e6a;

// The bytes of header a connection's packets carry around their payload, as
// its first packet shows them: conntrack counts whole packets, a program
// counts payload.
struct HeaderOverhead {
    // The first packet of each direction (for TCP the SYN and its answer,
    // whose options are longer).
    std::uint16_t firstPacket = 0;
    std::uint16_t laterPackets = 0;
    friend bool operator==(const HeaderOverhead&, const HeaderOverhead&) = default;
};

// The payload in `packets` whole packets of `bytes` of one direction of a
// connection, its first packet among them. An estimate where segments carry
// other options (SACK blocks) or are sent twice, never below zero.
std::uint64_t payloadBytes(std::uint64_t bytes, std::uint64_t packets, const HeaderOverhead& overhead);

// A queued packet as the framework answers it: which of its queues holds it,
// counted from the first, and its id there.
struct PacketTicket {
    std::uint16_t queue = 0;
    std::uint32_t id = 0;
    friend auto operator<=>(const PacketTicket&, const PacketTicket&) = default;
};

struct QueuedPacket {
    std::uint32_t id = 0;
    PacketDirection direction = PacketDirection::outbound;
    // As the packet stands at the hook, after any address translation that
    // came before it.
    ConnectionKey packet;
    // Conntrack's original direction, before translation: what the sending
    // program asked for. The packet's own tuple when conntrack told nothing.
    ConnectionKey connection;
    std::optional<std::uint32_t> uid;
    HeaderOverhead overhead;

    // The connection from this host's side, as its socket knows it: the
    // local end is the socket's own address (after translation for an
    // inbound connection), the remote end the peer the program talks to.
    linux_code_identity::SocketEndpoints socketEndpoints() const;
};

// The IP and transport headers at the start of a packet. Absent unless it
// is a whole TCP, UDP, UDP-Lite, SCTP or DCCP header, or an ICMP or ICMPv6
// echo request (its identifier as the source port), behind an IPv4 or IPv6
// header (IPv6 extension headers are walked over).
std::optional<ConnectionKey> parsePacketHeaders(std::span<const std::uint8_t> packet);
// The header overhead of the connection whose first packet this is, under
// the same conditions. A TCP connection whose SYN offers timestamps is taken
// to carry them on every later segment, as Linux peers do.
std::optional<HeaderOverhead> headerOverheadOf(std::span<const std::uint8_t> firstPacket);

// The id of a queued packet, from its message's packet header; absent for
// any other message.
std::optional<std::uint32_t> queuedPacketId(const nlmsghdr* message);
// Absent when the message holds no packet this layer understands; the packet
// must still get its verdict.
std::optional<QueuedPacket> parseQueueMessage(const nlmsghdr* message);

}  // namespace brackenfold::platform::netfilter_filter
