#pragma once

// What sends outbound port-443 traffic into the proxy daemon: the nftables
// table of owned_diversion_table.hpp, and the policy routing UDP needs.
//
// TCP: a connection's first packet is redirected to the daemon's listener on
// the loopback address, which reads the address the program asked for back
// with SO_ORIGINAL_DST.
//
// UDP: a redirect would lose the destination of every datagram after a
// socket's first, so datagrams are marked on their way out, routed back in
// through the loopback interface by a routing rule of ours, and there handed
// to the daemon's transparent socket (tproxy), which receives each with its
// original destination (IP_RECVORIGDSTADDR).
//
//   ip rule add fwmark <divertMark> lookup <divertTable> priority <divertTable>
//   ip route add local <everything> dev lo table <divertTable>
//
// The daemon's own sockets towards the servers carry `upstreamMark` (SO_MARK,
// set through the framework's prepareUpstreamSocket), so its traffic is never
// sent back to it. A mark rather than an owner match: the daemon runs as
// root, and an owner match would let every root program's traffic past.
//
// Fail-open by construction: the table dies with the daemon's process,
// however that ends. The routing stays behind a killed daemon, but it only
// ever takes datagrams the table marked, and none are marked once the table
// is gone; the next start and the unit's cleanup remove it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux_transparent_proxy/owned_diversion_table.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// Whole marks, as the filter's own: only a packet we marked carries exactly
// these values. Different from the filter's refusal mark.
inline constexpr std::uint32_t upstreamMark = 0x62665062;
inline constexpr std::uint32_t divertMark = 0x62665064;
// A program's connection is completed only once the proxy's own to the same
// destination is: its first SYN waits in this queue meanwhile (a number of
// its own, beside the content filter's), and a SYN the destination refused
// or could not be reached for is accepted with one of these marks, which the
// table answers as the destination's network did.
inline constexpr std::uint16_t heldConnectionQueue = 4244;
inline constexpr std::uint32_t refusedMark = 0x62665072;
inline constexpr std::uint32_t hostUnreachableMark = 0x62665068;
inline constexpr std::uint32_t networkUnreachableMark = 0x6266506e;
inline constexpr std::uint32_t prohibitedMark = 0x62665070;
// The routing table that delivers marked datagrams locally, and the priority
// of the rule that selects it.
inline constexpr std::uint32_t divertTable = 4243;

enum class IpFamily : std::uint8_t { ipv4, ipv6 };

// ip runs (without the program) that install the routing.
std::vector<std::vector<std::string>> routeInstallArguments(IpFamily family);
// ip runs that remove the routing; each fails harmlessly when nothing is there.
std::vector<std::vector<std::string>> routeRemovalArguments(IpFamily family);

// Installs and removes everything above inside one network namespace.
class RedirectInstaller {
public:
    RedirectInstaller(bool ipv6, std::string ipProgram, paths::UniqueFd networkNamespace)
        : ipv6_(ipv6), ip_(std::move(ipProgram)), namespace_(std::move(networkNamespace)) {}

    // 2 when IPv6 is diverted as well as IPv4.
    std::size_t families() const { return ipv6_ ? 2 : 1; }

    // Removes the routing an earlier run may have left, then installs. On
    // failure nothing of ours stays, and the sentence says what went wrong.
    std::optional<std::string> install(std::uint16_t port);
    // Leaves no table, routing rule or route of ours; nothing to do when
    // there is none.
    void remove();

private:
    void removeRouting() const;

    bool ipv6_;
    std::string ip_;
    paths::UniqueFd namespace_;
    std::optional<OwnedDiversionTable> table_;
};

// The installer for the calling thread's network namespace; absent, with the
// sentence that says what is missing, when this system cannot divert.
std::optional<RedirectInstaller> redirectInstallerHere(std::string& whyNot);

}  // namespace brackenfold::platform::linux_transparent_proxy
