#pragma once

// The iptables rules that send the first packet of every new connection
// a program of this host can open without privileges (TCP, UDP, UDP-Lite,
// SCTP, DCCP, and the echo requests of ping sockets) to the daemon's queue,
// in chains of their own in the mangle table (-t mangle):
//
//   -N BRACKENFOLD_OUT
//   -A BRACKENFOLD_OUT -p tcp -m conntrack --ctstate NEW -j NFQUEUE --queue-balance <n>:<m> --queue-cpu-fanout --queue-bypass
//   (the same for udp, udplite, sctp and dccp)
//   -A BRACKENFOLD_OUT -p icmp --icmp-type echo-request -m conntrack --ctstate NEW -j NFQUEUE ...
//   (ip6tables: -p ipv6-icmp --icmpv6-type echo-request)
//   (the same for BRACKENFOLD_IN, without the echo requests)
//   -I OUTPUT 1 -j BRACKENFOLD_OUT
//   -I INPUT 1 ! -i lo -j BRACKENFOLD_IN
//
// A protocol the kernel lacks (SCTP or DCCP, often) is matched by number
// all the same and simply never seen.
//
// Chains of the same names in the filter table (-t filter) refuse the
// packets the daemon rejected (accepted with `rejectMark`): a TCP reset, or
// for any other protocol the family's ICMP port unreachable, which a
// program sees as ECONNREFUSED at once:
//
//   -N BRACKENFOLD_OUT
//   -A BRACKENFOLD_OUT -p tcp -m mark --mark <rejectMark> -j REJECT --reject-with tcp-reset
//   -A BRACKENFOLD_OUT -m mark --mark <rejectMark> -j REJECT
//   (the same for BRACKENFOLD_IN)
//   -I OUTPUT 1 -j BRACKENFOLD_OUT
//   -I INPUT 1 -j BRACKENFOLD_IN
//
// Without the daemon nothing carries the mark, so these rules never match
// and the host stays connected.
//
// --queue-balance with --queue-cpu-fanout spreads packets over the queues <n>
// to <m> by the processor that handles them, for a program's outbound
// packets the one it runs on: programs running at once are judged at once,
// however few hosts they talk to (the balance's own hash takes only the two
// addresses, so every connection to one server would share a queue). A
// connection's retried first packet may come to another queue than the
// first. A single queue is named by --queue-num.
// --queue-bypass lets packets through while no program listens on the queue,
// so a stopped or crashed daemon never cuts the host off. Inbound packets on
// the loopback interface are this host's own connections, already judged on
// their way out. The mangle table's OUTPUT hook comes after conntrack and
// before any destination translation, so a packet is queued with the
// destination its program asked for (a transparent proxy's REDIRECT, say,
// has not happened yet); its INPUT hook, like the filter table's, sees the
// address of the local socket the packet is for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::netfilter_filter {

inline constexpr std::string_view outboundChain = "BRACKENFOLD_OUT";
inline constexpr std::string_view inboundChain = "BRACKENFOLD_IN";

// The arguments of one iptables (or ip6tables) run, without the program.
using IptablesArguments = std::vector<std::string>;

// Which program the arguments are for: iptables, or ip6tables.
enum class IpFamily : std::uint8_t { ipv4, ipv6 };

// The queues `firstQueue` to `firstQueue + queueCount - 1`.
std::vector<IptablesArguments> installArguments(std::uint16_t firstQueue, std::uint16_t queueCount,
                                                IpFamily family);
// Lists a built-in chain's rules of a table in the form jumpRemovalArguments reads.
IptablesArguments listArguments(std::string_view table, std::string_view builtinChain);
// Deletions of every jump from `builtinChain` to `ourChain` in `listing`
// (what `iptables -t <table> -S <builtinChain>` printed), whatever else the
// jump matches: an older daemon's jumps go as well.
std::vector<IptablesArguments> jumpRemovalArguments(std::string_view listing, std::string_view table,
                                                    std::string_view builtinChain, std::string_view ourChain);
// Emptying and deleting every chain of ours, in both tables.
std::vector<IptablesArguments> chainRemovalArguments();

// Installs and removes the rules with one or two programs (iptables, and
// ip6tables when IPv6 is on) inside one network namespace.
class RuleInstaller {
public:
    RuleInstaller(std::vector<std::string> programs, int namespaceFd, std::uint16_t firstQueue,
                  std::uint16_t queueCount)
        : programs_(std::move(programs)), namespaceFd_(namespaceFd), firstQueue_(firstQueue), queueCount_(queueCount) {}

    // Removes what an earlier run may have left, then installs. On failure
    // nothing of ours stays, and the sentence says what went wrong.
    std::optional<std::string> install() const;
    // Leaves no rule or chain of ours; nothing to do when there is none.
    void remove() const;

private:
    void removeWith(const std::string& program) const;

    std::vector<std::string> programs_;
    int namespaceFd_;
    std::uint16_t firstQueue_;
    std::uint16_t queueCount_;
};

}  // namespace brackenfold::platform::netfilter_filter
