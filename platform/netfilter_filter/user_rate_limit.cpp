#include "platform/netfilter_filter/user_rate_limit.hpp"

#include <charconv>

#include "platform/netfilter_filter/command.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

// Made at each use, not kept in a static: the framework's last owner may let
// go on one of its own threads while the process exits and statics go.
std::string tableName() { return "inet " + std::string(rateLimitTable); }

std::string lastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace

std::vector<std::string> rateLimitInstallArguments(const UserRateLimitOptions& options) {
    // Adding a table that is there changes nothing, so the delete that
    // follows always has one to delete: the whole runs as one transaction.
    const std::string table = tableName();
    const std::string commands =
        "add table " + table + "; delete table " + table + "; add table " + table +
        "; add counter " + table + " held_back"
        "; add set " + table + " users { type uid; flags dynamic,timeout; timeout 1m; size 65536; }"
        "; add chain " + table + " out { type filter hook output priority mangle - 1; policy accept; }"
        "; add rule " + table +
        " out meta l4proto { tcp, udp, udplite, sctp, dccp, icmp, ipv6-icmp } ct state new"
        " update @users { meta skuid limit rate over " +
        std::to_string(options.newFlowsPerSecond) + "/second burst " + std::to_string(options.burst) +
        " packets } counter name held_back drop";
    return {commands};
}

std::vector<std::string> rateLimitRemovalArguments() { return {"delete table " + tableName()}; }

std::vector<std::string> rateLimitCounterResetArguments() { return {"reset counter " + tableName() + " held_back"}; }

std::optional<std::uint64_t> heldBackPackets(std::string_view listing) {
    constexpr std::string_view label = "packets ";
    const auto at = listing.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = listing.substr(at + label.size());
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc() || end == digits.data()) return std::nullopt;
    return count;
}

std::optional<std::string> UserRateLimit::install() const {
    auto arguments = rateLimitInstallArguments(options_);
    arguments.insert(arguments.begin(), nft_);
    const CommandResult result = runCommand(arguments, namespaceFd_);
    if (result.succeeded()) return std::nullopt;
    remove();
    const std::string said = lastLineOf(result.errors);
    return "The limit on new connections per user could not be installed (nft failed" +
           (said.empty() ? std::string() : ": " + said) + ").";
}

void UserRateLimit::remove() const {
    auto arguments = rateLimitRemovalArguments();
    arguments.insert(arguments.begin(), nft_);
    // Fails when there is no table, which is what we want.
    (void)runCommand(arguments, namespaceFd_);
}

std::uint64_t UserRateLimit::takeHeldBack() const {
    auto arguments = rateLimitCounterResetArguments();
    arguments.insert(arguments.begin(), nft_);
    const CommandResult result = runCommand(arguments, namespaceFd_);
    if (!result.succeeded()) return 0;
    return heldBackPackets(result.output).value_or(0);
}

}  // namespace brackenfold::platform::netfilter_filter
