#pragma once

// The capture header that labels each captured packet with the process that
// owns its socket. It is also the record every packet source of the capture
// loop produces, whatever its framing on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/packet/bytes.hpp"

namespace nerit::packet {

inline constexpr std::uint32_t pktap_inbound = 0x1;
inline constexpr std::uint32_t pktap_outbound = 0x2;
// Both link-layer type numbers under which the header is captured and saved.
inline constexpr std::uint32_t dlt_pktap_legacy = 149;
inline constexpr std::uint32_t dlt_pktap = 258;

struct PktapPacket {
    // Name of the process that owns the socket (may be empty).
    std::string comm;
    // Name of the process the socket acts for; empty when the header is too
    // short to carry it.
    std::string ecomm;
    // The link-layer bytes after the header, in the caller's buffer.
    Bytes payload;
    std::uint32_t dlt = 0;
    std::uint32_t flags = 0;
    std::int32_t pid = 0;
    // -1 when the header is too short to carry it.
    std::int32_t epid = -1;
};

// Integers in the header are in the host's byte order.
std::optional<PktapPacket> parse_pktap(Bytes bytes);

// A 17-byte NUL-terminated name field at `offset`: the bytes before the first
// NUL (all 17 without one), decoded leniently as UTF-8 and trimmed of white
// space.
std::optional<std::string> read_cstr(Bytes bytes, std::size_t offset);

}  // namespace nerit::packet
