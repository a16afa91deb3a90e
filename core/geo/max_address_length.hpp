#pragma once

#include <cstddef>

namespace nerit::geo {

// The longest text an address can have (IPv6 with a dotted IPv4 tail); longer
// text is refused before parsing.
inline constexpr std::size_t max_address_length = 45;

}  // namespace nerit::geo
