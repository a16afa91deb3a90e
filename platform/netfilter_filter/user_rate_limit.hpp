#pragma once

// A limit, in the kernel, on how fast each user's sockets may open new
// connections, so that one user's flood of new flows cannot fill the queue
// that every user's connections wait in. A native nftables table of its own,
// hooked on output just before the queue's mangle chain, keyed by the
// sending socket's user:
//
//   table inet brackenfold_limit {
//     counter held_back { }
//     set users { type uid; flags dynamic,timeout; timeout 1m; size 65536; }
//     chain out {
//       type filter hook output priority mangle - 1; policy accept;
//       meta l4proto { tcp, udp, udplite, sctp, dccp, icmp, ipv6-icmp } ct state new
//         update @users { meta skuid limit rate over <rate>/second burst <burst> packets }
//         counter name held_back drop
//     }
//   }
//
// The protocols are those whose new connections are queued; ICMP's new
// ones are requests, of which a user's ping sockets send echoes. A first
// packet over its user's rate is dropped: its program retries (a SYN after
// a second), and the connection is judged then. Packets without a
// local socket (forwarded, or from the kernel itself) have no user and pass
// to the queue as before. The table only ever holds back; a daemon that
// crashed leaves it behind, which slows a flood but cuts nobody off, and the
// next start replaces it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::netfilter_filter {

inline constexpr std::string_view rateLimitTable = "brackenfold_limit";

struct UserRateLimitOptions {
    // New connections a second each user may open, on average...
    std::uint32_t newFlowsPerSecond = 1000;
    // ...and at once after a quiet spell.
    std::uint32_t burst = 2000;
};

// The nft arguments (without the program) that replace the table in one
// transaction, whatever an earlier run left.
std::vector<std::string> rateLimitInstallArguments(const UserRateLimitOptions& options);
std::vector<std::string> rateLimitRemovalArguments();
// Reads the count of packets held back and sets it to zero.
std::vector<std::string> rateLimitCounterResetArguments();
// The packet count in what `nft reset counter` printed.
std::optional<std::uint64_t> heldBackPackets(std::string_view listing);

class UserRateLimit {
public:
    UserRateLimit(std::string nft, int namespaceFd, UserRateLimitOptions options)
        : nft_(std::move(nft)), namespaceFd_(namespaceFd), options_(options) {}

    // On failure nothing of ours stays, and the sentence says what went wrong.
    std::optional<std::string> install() const;
    void remove() const;
    // The first packets held back since the last call.
    std::uint64_t takeHeldBack() const;

private:
    std::string nft_;
    int namespaceFd_;
    UserRateLimitOptions options_;
};

}  // namespace brackenfold::platform::netfilter_filter
