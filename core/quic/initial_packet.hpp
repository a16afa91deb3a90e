#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/packet/bytes.hpp"

namespace nerit::quic {

// The plaintext frames of a client Initial packet of QUIC version 1, read
// from the first byte of `datagram` (a packet coalesced behind it is never
// read); nothing for anything else, including a packet whose protection
// does not authenticate.
std::optional<std::vector<std::uint8_t>> open_client_initial(packet::Bytes datagram);

}  // namespace nerit::quic
