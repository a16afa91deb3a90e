#pragma once

// The daemon's end of one NFQUEUE queue: queued packets come in, verdicts go
// back. The queue fails open: when it is full the kernel lets packets pass
// rather than drop them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/netfilter_filter/queued_packet.hpp"

struct mnl_socket;
struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

struct QueueOptions {
    std::uint16_t queueNumber = 0;
    // Packets held at once before the queue fails open.
    std::uint32_t maxLength = 1024;
    // Bytes of each packet copied to us: the headers are all we read.
    std::uint32_t copyRange = 256;
};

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
    // the socket's buffer overflowed and messages were lost.
    ReadResult readOnce(const std::function<void(const nlmsghdr*)>& onMessage);
    // From any thread. False when the kernel refused it (no such packet).
    bool sendVerdict(std::uint32_t packetId, PacketVerdict verdict);

private:
    QueueSocket(mnl_socket* socket, std::uint16_t queueNumber);

    mnl_socket* socket_;
    std::uint16_t queueNumber_;
    // The reading thread's own.
    std::vector<char> readBuffer_;
};

}  // namespace brackenfold::platform::netfilter_filter
