/*
 * Appends integers to a byte vector in network order, high byte first, whatever the host's order.
 * The wider writers are built from the narrower ones, down to put8.
 */
#pragma once

// Test-only helpers that write wire formats byte by byte.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace nerit::packet::testing {

using ByteVector = std::vector<std::uint8_t>;

// Keeps the low 8 bits and drops the rest; the wider writers rely on this instead of masking.
inline void put8(ByteVector& out, std::uint64_t value) { out.push_back(static_cast<std::uint8_t>(value)); }
inline void put16(ByteVector& out, std::uint64_t value) {
    put8(out, value >> 8);
    put8(out, value);
}
// For 0x012345 this appends 0x01, then put16 drops the top byte again and appends 0x23, 0x45.
inline void put24(ByteVector& out, std::uint64_t value) {
    put8(out, value >> 16);
    put16(out, value);
}
inline void put32(ByteVector& out, std::uint64_t value) {
    put16(out, value >> 16);
    put16(out, value);
}
inline void put(ByteVector& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void put(ByteVector& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void put(ByteVector& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

}  // namespace nerit::packet::testing
