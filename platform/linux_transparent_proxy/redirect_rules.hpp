#pragma once

// The netfilter rules and the policy routing that send outbound port-443
// traffic into the proxy daemon, in chains of their own:
//
// TCP, in the nat table: a connection's first packet is redirected to the
// daemon's listener on the loopback address, which reads the address the
// program asked for back with SO_ORIGINAL_DST.
//
//   -N BRACKENFOLD_PROXY
//   -A BRACKENFOLD_PROXY -m mark --mark <upstreamMark> -j RETURN
//   -A BRACKENFOLD_PROXY -p tcp -j REDIRECT --to-ports <port>
//   -I OUTPUT 1 -p tcp --dport 443 -j BRACKENFOLD_PROXY
//
// UDP, in the mangle table: REDIRECT would lose the destination of every
// datagram after a socket's first, so datagrams are marked on their way out,
// routed back in through the loopback interface by a rule of ours, and there
// handed to the daemon's transparent socket (TPROXY), which receives each
// with its original destination (IP_RECVORIGDSTADDR).
//
//   -N BRACKENFOLD_PROXY_OUT
//   -A BRACKENFOLD_PROXY_OUT -m mark --mark <upstreamMark> -j RETURN
//   -A BRACKENFOLD_PROXY_OUT -j MARK --set-mark <divertMark>
//   -N BRACKENFOLD_PROXY_IN
//   -A BRACKENFOLD_PROXY_IN -p udp -m mark --mark <divertMark>
//      -j TPROXY --on-port <port> --on-ip <loopback> --tproxy-mark <divertMark>
//   -I OUTPUT 1 -p udp --dport 443 -j BRACKENFOLD_PROXY_OUT
//   -I PREROUTING 1 -i lo -p udp --dport 443 -j BRACKENFOLD_PROXY_IN
//   ip rule add fwmark <divertMark> lookup <divertTable> priority <divertTable>
//   ip route add local <everything> dev lo table <divertTable>
//
// The daemon's own sockets towards the servers carry `upstreamMark` (SO_MARK,
// set through the framework's prepareUpstreamSocket), so its traffic is never
// sent back to it. A mark rather than an owner match: the daemon runs as
// root, and an owner match would let every root program's traffic past.
//
// Every rule and route exists for IPv4 (iptables, ip -4) and, when IPv6 is
// on, for IPv6 (ip6tables, ip -6). The jumps go in last and come out first,
// so no packet is diverted while the rest is incomplete.
//
// Nothing here fails open by itself: a redirect without the daemon refuses
// every HTTPS connection. The daemon installs the rules only once its rules
// are loaded and removes them at its stop, and its systemd unit removes them
// again whenever the daemon's process has ended, however it ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netfilter_filter/iptables_rules.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

using netfilter_filter::IptablesArguments;

inline constexpr std::string_view redirectChain = "BRACKENFOLD_PROXY";
inline constexpr std::string_view markChain = "BRACKENFOLD_PROXY_OUT";
inline constexpr std::string_view divertChain = "BRACKENFOLD_PROXY_IN";

// Whole marks, as the filter's own: only a packet we marked carries exactly
// these values. Different from the filter's refusal mark.
inline constexpr std::uint32_t upstreamMark = 0x62665062;
inline constexpr std::uint32_t divertMark = 0x62665064;
// The routing table that delivers marked datagrams locally, and the priority
// of the rule that selects it.
inline constexpr std::uint32_t divertTable = 4243;

enum class IpFamily : std::uint8_t { ipv4, ipv6 };

// iptables (or ip6tables) runs that install the rules for `port`.
std::vector<IptablesArguments> redirectInstallArguments(IpFamily family, std::uint16_t port);
// ip runs (without the program) that install the routing.
std::vector<std::vector<std::string>> routeInstallArguments(IpFamily family);
// ip runs that remove the routing; each fails harmlessly when nothing is there.
std::vector<std::vector<std::string>> routeRemovalArguments(IpFamily family);
// Emptying and deleting every chain of ours.
std::vector<IptablesArguments> redirectChainRemovalArguments();

// Installs and removes everything above inside one network namespace.
class RedirectInstaller {
public:
    // `iptablesPrograms`: iptables, then ip6tables when IPv6 is on.
    RedirectInstaller(std::vector<std::string> iptablesPrograms, std::string ipProgram, paths::UniqueFd networkNamespace)
        : iptables_(std::move(iptablesPrograms)), ip_(std::move(ipProgram)), namespace_(std::move(networkNamespace)) {}

    // 2 when IPv6 is diverted as well as IPv4.
    std::size_t families() const { return iptables_.size(); }

    // Removes what an earlier run may have left, then installs. On failure
    // nothing of ours stays, and the sentence says what went wrong.
    std::optional<std::string> install(std::uint16_t port) const;
    // Leaves no rule, chain, routing rule or route of ours; nothing to do
    // when there is none.
    void remove() const;

private:
    std::vector<std::string> iptables_;
    std::string ip_;
    paths::UniqueFd namespace_;
};

// The installer for the calling thread's network namespace; absent, with the
// sentence that says what is missing, when this system cannot divert.
std::optional<RedirectInstaller> redirectInstallerHere(std::string& whyNot);

}  // namespace brackenfold::platform::linux_transparent_proxy
