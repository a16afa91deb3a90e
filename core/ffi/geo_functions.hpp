#pragma once

// The country lookup and the address functions as the app calls them. Every
// function may be called from any thread and never fails: a fault inside
// becomes the neutral answer.

#include <optional>
#include <string>

namespace nerit {

// Loads the country database at `db_path` unless one is loaded already; true
// when one is available afterwards. A failed call keeps nothing, so a later
// call may succeed; the first database loaded stays for the process's life.
bool geo_init(std::string db_path) noexcept;

// The ISO 3166-1 alpha-2 country code of an address, for example "DE".
std::optional<std::string> geo_lookup(std::string ip) noexcept;

// The dotted-decimal IPv4 address inside an IPv4-mapped or NAT64 IPv6
// address, for display only.
std::optional<std::string> embedded_ipv4_of(std::string ip) noexcept;

// The canonical text a RemoteIp rule can key on; nothing for text that is
// not an address and for the unspecified addresses.
std::optional<std::string> normalized_remote_ip(std::string ip) noexcept;

}  // namespace nerit
