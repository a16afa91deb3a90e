#pragma once

#include <variant>

#include "core/capture/capture_error.hpp"
#include "core/packet/pktap.hpp"

namespace nerit::capture {

// Where captured packets come from: the live device or a savefile. Each
// packet arrives in the capture-header form, direction and process
// attribution included, whatever the source's own framing.
class PacketSource {
public:
    virtual ~PacketSource() = default;

    // The next packet, or the error that ends capture. Byte views in the
    // packet stay valid until the next call. Packets the source cannot frame
    // are skipped, and a read that times out is retried, not reported.
    virtual std::variant<packet::PktapPacket, CaptureError> next() = 0;
};

}  // namespace nerit::capture
