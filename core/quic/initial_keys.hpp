#pragma once

// The keys that protect a client Initial packet. They derive only from the
// packet's destination connection id and the published version 1 salt, so
// any observer can remove the protection: it hides nothing, it only proves
// the packet came through unchanged.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/packet/bytes.hpp"
#include "core/quic/crypto.hpp"

namespace nerit::quic {

struct InitialKeys {
    Block key{};
    std::array<std::uint8_t, 12> iv{};
    Block hp{};
};

// RFC 9001 section 5.2, version 1. `destination_connection_id` is 0 to 20 bytes.
std::optional<InitialKeys> client_initial_keys(packet::Bytes destination_connection_id);

// TLS 1.3 HKDF-Expand-Label with an empty context over HKDF-SHA256: the
// first `length` bytes (at most 32) of the first expansion block.
std::optional<std::vector<std::uint8_t>> expand_label(packet::Bytes secret, std::string_view label,
                                                      std::size_t length);

}  // namespace nerit::quic
