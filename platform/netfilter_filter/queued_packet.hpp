#pragma once

// A packet the kernel queued for a verdict, read from its queue message:
// the packet's own headers, the connection conntrack attached to it (on
// kernels that can attach it), the user of the sending socket, and the hook
// that queued it.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/linux_code_identity/socket_owner.hpp"
#include "platform/netfilter_filter/connection_key.hpp"

struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

enum class PacketDirection : std::uint8_t { outbound, inbound };
enum class PacketVerdict : std::uint8_t { accept, drop };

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

    // The connection from this host's side, as its socket knows it: the
    // local end is the socket's own address (after translation for an
    // inbound connection), the remote end the peer the program talks to.
    linux_code_identity::SocketEndpoints socketEndpoints() const;
};

// The IP and transport headers at the start of a packet. Absent unless it
// is a whole TCP or UDP header behind an IPv4 or IPv6 header (IPv6
// extension headers are walked over).
std::optional<ConnectionKey> parsePacketHeaders(std::span<const std::uint8_t> packet);

// The id of a queued packet, from its message's packet header; absent for
// any other message.
std::optional<std::uint32_t> queuedPacketId(const nlmsghdr* message);
// Absent when the message holds no packet this layer understands; the packet
// must still get its verdict.
std::optional<QueuedPacket> parseQueueMessage(const nlmsghdr* message);

}  // namespace brackenfold::platform::netfilter_filter
