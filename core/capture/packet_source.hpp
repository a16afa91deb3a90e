#pragma once

#include <variant>

#include "core/capture/capture_error.hpp"
#include "core/packet/pktap.hpp"

namespace nerit::capture {

// A read that waited its whole timeout and found nothing: the capture is
// idle, and its user may catch up on work it put off while packets came.
struct Idle {};

// Where captured packets come from: the live device or a savefile. Each
// packet arrives in the capture-header form, direction and process
// attribution included, whatever the source's own framing.
class PacketSource {
public:
    virtual ~PacketSource() = default;

    // The next packet, an idle wake-up, or the error that ends capture. Byte
    // views in the packet stay valid until the next call. Packets the source
    // cannot frame are skipped.
    virtual std::variant<packet::PktapPacket, Idle, CaptureError> next() = 0;

    // Ends capture: the current or next call of next() returns the error
    // "capture was stopped". Safe from any thread, the capturing one
    // included, and from a signal handler.
    virtual void stop() = 0;
};

}  // namespace nerit::capture
