#pragma once

// The daemon's end of one NFQUEUE queue: queued packets come in, verdicts go
// back. A full queue never lets a packet pass unjudged: the kernel drops the
// first packets that find it full (or whose message our socket had no room
// for), and their programs retry. Only a queue nobody listens on lets packets
// pass (the rules' --queue-bypass), so the host stays connected while the
// daemon is gone, never merely because it is busy.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/netfilter_filter/ipv6_extension_headers.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"

struct mnl_socket;
struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

struct QueueOptions {
    std::uint16_t queueNumber = 0;
    // Packets held at once; further first packets are dropped meanwhile.
    std::uint32_t maxLength = 1024;
    // Bytes of each packet copied to us: the headers are all we read.
    std::uint32_t copyRange = headerCopyBytes;
};

// The drops of queue `queueNumber` in the kernel's queue table
// (/proc/net/netfilter/nfnetlink_queue): those for a full queue and those
// whose message found the socket full.
std::optional<std::uint64_t> queueDrops(std::string_view table, std::uint16_t queueNumber);

class QueueSocket {
public:
    // Binds the queue in the calling thread's network namespace; on failure
    // a sentence for the user.
    static std::variant<std::unique_ptr<QueueSocket>, std::string> bind(const QueueOptions& options);
    // Unbinds: the kernel drops what is still queued, so verdicts come first.
    ~QueueSocket();
    QueueSocket(const QueueSocket&) = delete;
    QueueSocket& operator=(const QueueSocket&) = delete;

    int descriptor() const;

    enum class ReadResult : std::uint8_t { read, nothing, overrun, failed };
    // One read without waiting; each message goes to `onMessage`. `overrun`:
    // the socket's buffer overflowed and messages were lost; the kernel
    // dropped their packets rather than hold them.
    ReadResult readOnce(const std::function<void(const nlmsghdr*)>& onMessage);
    // From any thread. False when the kernel refused it (no such packet).
    bool sendVerdict(std::uint32_t packetId, PacketVerdict verdict);
    // Accepts the packet with `mark`, for rules of the caller's own to answer.
    bool sendMarkedAccept(std::uint32_t packetId, std::uint32_t mark);
    // First packets the kernel dropped since the bind, for a full queue or a
    // full socket; from a thread in the queue's network namespace.
    std::optional<std::uint64_t> droppedPackets() const;

private:
    QueueSocket(mnl_socket* socket, std::uint16_t queueNumber);

    mnl_socket* socket_;
    std::uint16_t queueNumber_;
    // The reading thread's own.
    std::vector<char> readBuffer_;
};

}  // namespace brackenfold::platform::netfilter_filter
