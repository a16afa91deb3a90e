#pragma once

#include <cstdint>
#include <span>

#include "core/ffi/sni_outcome.hpp"

namespace nerit {

// The server name from the outbound bytes of one TCP connection, from its
// first byte on. Keeps nothing between calls; never fails (a fault inside
// gives Absent).
SniOutcome sni_from_client_hello(std::span<const std::uint8_t> bytes) noexcept;

// The same, for a ClientHello that may be spread over several handshake
// records (see packet::extract_sni_across_records).
SniOutcome sni_from_client_hello_records(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace nerit
