#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/capture/packet_source.hpp"
#include "core/capture/socket_owners.hpp"

typedef struct pcap pcap_t;

namespace nerit::capture {

// Packets read through libpcap, from the live "any" device or a savefile.
// Frames with the capture header (link types 149 and 258) carry their own
// process attribution; Linux cooked frames (SLL, SLL2) are attributed by a
// SocketOwners.
class PcapSource final : public PacketSource {
public:
    using Opened = std::variant<std::unique_ptr<PcapSource>, CaptureError>;

    // The "any" device, which sees every interface of the calling thread's
    // network namespace with a cooked header that tells sent from received.
    static Opened open_any_device(std::shared_ptr<SocketOwners> owners);
    // A savefile; `owners` may be null, and then cooked frames carry no process.
    static Opened open_savefile(const std::string& path, std::shared_ptr<SocketOwners> owners);

    ~PcapSource() override;
    PcapSource(const PcapSource&) = delete;
    PcapSource& operator=(const PcapSource&) = delete;

    // PacketSource
    std::variant<packet::PktapPacket, Idle, CaptureError> next() override;
    // libpcap allows breaking its loop from a signal handler, and the flag
    // is a lock-free atomic, so this is safe there too.
    void stop() override;

private:
    PcapSource(pcap_t* handle, std::uint32_t dlt, std::shared_ptr<SocketOwners> owners);
    enum class Wait { ready, timed_out, failed };
    // Waits at most one read timeout for the live device to have packets.
    Wait wait_for_packets();

    pcap_t* handle_;
    std::uint32_t dlt_;
    std::shared_ptr<SocketOwners> owners_;
    // The second packet a loopback frame stands for, handed out next.
    std::optional<packet::PktapPacket> pending_;
    std::atomic<bool> stopped_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace nerit::capture
