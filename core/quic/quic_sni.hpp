#pragma once

// The server name from the ClientHello carried in a client's QUIC Initial
// packets, version 1 only.

#include <span>

#include "core/ffi/sni_outcome.hpp"
#include "core/packet/bytes.hpp"

namespace nerit::quic {

// `datagrams` are UDP payloads of one flow in the order received. A
// ClientHello split over several Initial packets is put back together by
// stream offset, whatever order the datagrams came in.
SniOutcome extract_sni_from_quic_initials(std::span<const packet::Bytes> datagrams);
SniOutcome extract_sni_from_quic_initial(packet::Bytes datagram);

}  // namespace nerit::quic
