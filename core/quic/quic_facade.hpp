#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/ffi/sni_outcome.hpp"

namespace nerit {

// The server name from the first UDP payloads of one flow, in the order
// received. Keeps nothing between calls and sets no bound on the number of
// datagrams: the caller bounds it. Never fails (a fault inside gives Absent).
SniOutcome sni_from_quic_initials(const std::vector<std::vector<std::uint8_t>>& datagrams) noexcept;
SniOutcome sni_from_quic_initial(std::span<const std::uint8_t> datagram) noexcept;

}  // namespace nerit
