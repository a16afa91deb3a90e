#pragma once

// The netfilter half of the diversion into the proxy daemon, as one nftables
// table the kernel ties to the netlink socket that made it (the table's owner
// flag). The kernel deletes the table, and every rule in it, when that socket
// closes: when the daemon stops, and equally when it is killed, crashes or
// aborts. However the daemon ends, nothing diverts HTTPS into a daemon that
// is gone, and nothing has to run after it for HTTPS to work again.
//
//   table inet brackenfold_proxy {                      (owned)
//     chain redirect {  type nat hook output priority -100
//       meta l4proto tcp  tcp dport 443  meta mark != <upstreamMark>
//         redirect to :<port>
//     }
//     chain hold {  type filter hook output priority -120
//       meta l4proto tcp  tcp dport 443  tcp flags & (syn|ack) == syn
//       meta mark != <upstreamMark>  meta mark != <the filter's rejectMark>
//         queue num <heldConnectionQueue> bypass
//     }
//     chain answer {  type filter hook output priority -110
//       meta l4proto tcp  meta mark <refusedMark>  reject with tcp reset
//       meta mark <hostUnreachableMark>  reject with icmpx host-unreachable
//       meta mark <networkUnreachableMark>  reject with icmpx no-route
//       meta mark <prohibitedMark>  reject with icmpx admin-prohibited
//     }
//     chain mark {  type route hook output priority -151
//       meta l4proto udp  udp dport 443  meta mark != <upstreamMark>
//         meta mark set <divertMark>
//     }
//     chain divert {  type filter hook prerouting priority -151
//       iifname "lo"  meta l4proto udp  udp dport 443  meta mark <divertMark>
//         tproxy to :<port>
//     }
//   }
//
// One table of the inet family serves IPv4 and IPv6 alike. The marking and
// diverting chains come before the priority of iptables' mangle table, where
// the content filter queues a connection's first packet: a packet the filter
// releases never skips them. The holding chain comes after that queue, so
// the filter judges a connection before the proxy connects anywhere for it,
// and before the redirect, which a held SYN meets once it is let go.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

inline constexpr std::string_view diversionTableName = "brackenfold_proxy";

class OwnedDiversionTable {
public:
    // Installs the table in the network namespace `networkNamespace`, diverting
    // to the daemon's listeners on `port`, all rules at once or none. Absent,
    // with the sentence that says why, when the kernel refused (a table of
    // that name already there: another daemon diverts in this namespace).
    static std::optional<OwnedDiversionTable> install(int networkNamespace, std::uint16_t port, std::string& whyNot);

    // Closing the socket is the removal: the kernel deletes the table.
    OwnedDiversionTable(OwnedDiversionTable&&) noexcept = default;
    OwnedDiversionTable& operator=(OwnedDiversionTable&&) noexcept = default;

private:
    explicit OwnedDiversionTable(paths::UniqueFd owner) : owner_(std::move(owner)) {}

    paths::UniqueFd owner_;
};

// Whether a table of that name is in the calling thread's network namespace;
// absent when the kernel could not be asked.
std::optional<bool> diversionTablePresent();

}  // namespace brackenfold::platform::linux_transparent_proxy
