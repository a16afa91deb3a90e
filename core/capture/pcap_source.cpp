/*
 * Reads frames through libpcap, from the live "any" device or a savefile, and turns them into
 * packets in the capture-header form. Pktap frames are parsed as they are; cooked frames go
 * through label_cooked(), which asks the socket owners for the process. A loopback frame gives two
 * packets, and the second waits in pending_ for the following call of next(). A stop is passed
 * through stopped_, which next() checks before anything else.
 */
#include "core/capture/pcap_source.hpp"

#include <pcap/pcap.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "core/capture/cooked_labeler.hpp"
#include "core/packet/ip_packet.hpp"

namespace nerit::capture {
namespace {

constexpr int snapshot_length = 65535;
constexpr int buffer_size = 4 * 1024 * 1024;
// Also the limit of poll() in wait_for_packets(), so it sets how soon a quiet device produces an
// Idle.
constexpr int read_timeout_ms = 250;

bool is_pktap(std::uint32_t dlt) { return dlt == packet::dlt_pktap || dlt == packet::dlt_pktap_legacy; }
bool is_cooked(std::uint32_t dlt) { return dlt == packet::dlt_linux_sll || dlt == packet::dlt_linux_sll2; }

// The handle's own message is the more specific one; when it is empty, the general text for the
// status code stands in. Call it before pcap_close(), which frees that message.
std::string activation_error(pcap_t* handle, int status) {
    const std::string message = pcap_geterr(handle);
    return libpcap_error(message.empty() ? pcap_statustostr(status) : message);
}

}  // namespace

// Takes over the handle, which the destructor closes. Until this runs, the open functions must
// close it themselves on each failure.
PcapSource::PcapSource(pcap_t* handle, std::uint32_t dlt, std::shared_ptr<SocketOwners> owners)
    : handle_(handle), dlt_(dlt), owners_(std::move(owners)) {}

PcapSource::~PcapSource() { pcap_close(handle_); }

PcapSource::Opened PcapSource::open_any_device(std::shared_ptr<SocketOwners> owners) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create("any", error);
    if (handle == nullptr) return CaptureError{CaptureError::Open{libpcap_error(error)}};
    // Immediate delivery, whole packets so that a ClientHello is never cut,
    // and a buffer that absorbs bursts while the callback runs.
    pcap_set_immediate_mode(handle, 1);
    // These settings must come before pcap_activate(); libpcap refuses them on an active handle.
    pcap_set_snaplen(handle, snapshot_length);
    pcap_set_buffer_size(handle, buffer_size);
    pcap_set_timeout(handle, read_timeout_ms);
    // Positive values are warnings with the capture running, so only a negative one is a failure.
    if (const int status = pcap_activate(handle); status < 0) {
        std::string reason = activation_error(handle, status);
        pcap_close(handle);
        return CaptureError{CaptureError::Open{std::move(reason)}};
    }
    const int dlt = pcap_datalink(handle);
    if (dlt < 0 || !is_cooked(static_cast<std::uint32_t>(dlt))) {
        pcap_close(handle);
        return CaptureError{CaptureError::Open{"any opened but datalink is " + std::to_string(dlt) +
                                               ", not Linux cooked capture — no packet direction"}};
    }
    // libpcap waits through its own read timeouts without returning, so the
    // source waits itself: reads never block, and a wait that times out is
    // reported as idle.
    if (pcap_setnonblock(handle, 1, error) != 0 || pcap_get_selectable_fd(handle) < 0) {
        std::string reason = libpcap_error(pcap_geterr(handle));
        pcap_close(handle);
        return CaptureError{CaptureError::Open{std::move(reason)}};
    }
    return std::unique_ptr<PcapSource>(new PcapSource(handle, static_cast<std::uint32_t>(dlt), std::move(owners)));
}

PcapSource::Opened PcapSource::open_savefile(const std::string& path, std::shared_ptr<SocketOwners> owners) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(path.c_str(), error);
    // Backend rather than Open, because the text of Open names the any device and asks for root,
    // neither of which applies to a file.
    if (handle == nullptr) return CaptureError{CaptureError::Backend{libpcap_error(error)}};
    const int dlt = pcap_datalink(handle);
    if (dlt < 0 || !(is_pktap(static_cast<std::uint32_t>(dlt)) || is_cooked(static_cast<std::uint32_t>(dlt)))) {
        pcap_close(handle);
        return CaptureError{CaptureError::Backend{"savefile datalink is " + std::to_string(dlt) +
                                                  ", which says neither process nor direction"}};
    }
    return std::unique_ptr<PcapSource>(new PcapSource(handle, static_cast<std::uint32_t>(dlt), std::move(owners)));
}

std::variant<packet::PktapPacket, Idle, CaptureError> PcapSource::next() {
    while (true) {
        if (stopped_) return CaptureError{CaptureError::Backend{"capture was stopped"}};
        // The held packet's bytes still lie in libpcap's buffer, so it must go out before
        // pcap_next_ex() is called again. Since stopped_ is checked first, a stop drops it.
        if (pending_) {
            packet::PktapPacket next_packet = std::move(*pending_);
            pending_.reset();
            return next_packet;
        }
        pcap_pkthdr* header = nullptr;
        const std::uint8_t* data = nullptr;
        switch (pcap_next_ex(handle_, &header, &data)) {
            case 1:
                break;
            case 0:
                // Only a live device has nothing yet; wait for it, bounded.
                switch (wait_for_packets()) {
                    case Wait::ready: continue;
                    case Wait::timed_out: return Idle{};
                    case Wait::failed:
                        return CaptureError{CaptureError::Backend{"could not wait for packets: " +
                                                                  std::string(std::strerror(errno))}};
                }
                continue;
            case PCAP_ERROR_BREAK:
                // libpcap returns this code both after pcap_breakloop() and at the end of a
                // savefile; the flag tells the two apart.
                if (stopped_) return CaptureError{CaptureError::Backend{"capture was stopped"}};
                return CaptureError{CaptureError::Backend{"no more packets to read from the file"}};
            default:
                return CaptureError{CaptureError::Backend{libpcap_error(pcap_geterr(handle_))}};
        }
        // caplen is the number of bytes actually captured, which can be less than the packet's
        // length on the wire, so the view must not use len.
        const packet::Bytes frame(data, header->caplen);
        if (is_pktap(dlt_)) {
            if (auto packet = packet::parse_pktap(frame)) return std::move(*packet);
            continue;
        }
        CookedLabels labels = label_cooked(dlt_, frame, owners_.get());
        // Frames without a usable header or direction give no packet; read on rather than return.
        if (labels.count == 0) continue;
        // For loopback the sent copy is returned now and the received copy on the next call.
        if (labels.count == 2) pending_ = std::move(labels.packets[1]);
        return std::move(labels.packets[0]);
    }
}

// Waits at most 250 ms. Anything poll() reports, an error on the descriptor included, counts as
// ready, so the next read gets to see it.
PcapSource::Wait PcapSource::wait_for_packets() {
    pollfd readable{.fd = pcap_get_selectable_fd(handle_), .events = POLLIN, .revents = 0};
    const int ready = poll(&readable, 1, read_timeout_ms);
    if (ready > 0) return Wait::ready;
    if (ready == 0) return Wait::timed_out;
    // A signal cuts the wait short; a stop from its handler is then seen at once.
    return errno == EINTR ? Wait::ready : Wait::failed;
}

void PcapSource::stop() {
    // Set before the break, so that a read ended by it already finds the flag. If the wait in
    // poll() is not cut short, it runs out within 250 ms, next() returns Idle, and the call after
    // that reports the stop.
    stopped_ = true;
    pcap_breakloop(handle_);
}

}  // namespace nerit::capture
