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

    std::variant<packet::PktapPacket, CaptureError> next() override;

    // Ends capture: the current or next call of next() returns. Safe from
    // any thread, the capturing one included.
    void stop();

private:
    PcapSource(pcap_t* handle, std::uint32_t dlt, std::shared_ptr<SocketOwners> owners);

    pcap_t* handle_;
    std::uint32_t dlt_;
    std::shared_ptr<SocketOwners> owners_;
    // The second packet a loopback frame stands for, handed out next.
    std::optional<packet::PktapPacket> pending_;
    std::atomic<bool> stopped_{false};
};

}  // namespace nerit::capture
