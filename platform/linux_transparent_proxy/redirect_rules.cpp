/*
 * Builds the ip commands that route marked datagrams back in through loopback, and runs them,
 * together with the nftables table, inside one network namespace. redirectInstallerHere checks the
 * preconditions and hands out an installer. Its install clears leftovers, lays the routing for
 * each address family and puts the table up last; remove goes the other way round, the table
 * before the routing. Both share removeRouting, which also undoes a half-finished install.
 */
#include "platform/linux_transparent_proxy/redirect_rules.hpp"

#include <cstdio>
#include <utility>

#include "platform/netfilter_filter/command.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"
#include "platform/netfilter_filter/preflight.hpp"

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

using netfilter_filter::CommandResult;
using netfilter_filter::runCommand;

std::string hex(std::uint32_t value) {
    // "0x", eight digits and the terminator take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Trailing newlines and spaces go first, or output that ends in a newline would yield an empty
// last line: "a\nb\n" gives "b". Text of a single line comes back whole, and empty text stays
// empty.
std::string lastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

std::string_view familyOption(IpFamily family) { return family == IpFamily::ipv4 ? "-4" : "-6"; }

}  // namespace

// The route comes before the rule, so the rule never selects a table that still lacks its route.
std::vector<std::vector<std::string>> routeInstallArguments(IpFamily family) {
    const std::string table = std::to_string(divertTable);
    const std::string everything = family == IpFamily::ipv4 ? "0.0.0.0/0" : "::/0";
    return {
        {std::string(familyOption(family)), "route", "replace", "local", everything, "dev", "lo", "table", table},
        {std::string(familyOption(family)), "rule", "add", "fwmark", hex(divertMark), "lookup", table, "priority",
         table},
    };
}

// The order matters to removeRouting, which repeats the front command, the rule's deletion, and
// runs the back one, the flush, once. The deletion names the same mark, table and priority as the
// install, so it matches our rule.
std::vector<std::vector<std::string>> routeRemovalArguments(IpFamily family) {
    const std::string table = std::to_string(divertTable);
    return {
        {std::string(familyOption(family)), "rule", "del", "fwmark", hex(divertMark), "lookup", table, "priority",
         table},
        {std::string(familyOption(family)), "route", "flush", "table", table},
    };
}

std::optional<std::string> RedirectInstaller::install(std::uint16_t port) {
    remove();
    for (std::size_t index = 0; index < families(); ++index) {
        const IpFamily family = index == 0 ? IpFamily::ipv4 : IpFamily::ipv6;
        // Taken by value, because the program's name is put in front of the arguments.
        for (auto arguments : routeInstallArguments(family)) {
            arguments.insert(arguments.begin(), ip_);
            // The first failure ends the install. If IPv6 fails after IPv4 succeeded,
            // removeRouting takes back the IPv4 routing too.
            if (const auto result = runCommand(arguments, namespace_.get()); !result.succeeded()) {
                removeRouting();
                const std::string said = lastLineOf(result.errors);
                return "The redirect into the proxy could not be installed (" + ip_ + " failed" +
                       (said.empty() ? std::string() : ": " + said) + ").";
            }
        }
    }
    // The table last: nothing is diverted before the routing is in place.
    std::string whyNot;
    table_ = OwnedDiversionTable::install(namespace_.get(), port, whyNot);
    if (!table_) {
        removeRouting();
        return whyNot;
    }
    return std::nullopt;
}

void RedirectInstaller::remove() {
    // The table first: from here on new connections go straight out.
    table_.reset();
    removeRouting();
}

void RedirectInstaller::removeRouting() const {
    for (std::size_t index = 0; index < families(); ++index) {
        const auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), ip_);
            return runCommand(arguments, namespace_.get());
        };
        const IpFamily family = index == 0 ? IpFamily::ipv4 : IpFamily::ipv6;
        // A killed daemon that was started twice may have left the routing
        // rule twice; a few deletions take every copy.
        for (int copy = 0; copy < 4; ++copy) {
            // The first failed deletion ends the loop: with two copies, the third run finds none
            // and fails.
            if (!run(routeRemovalArguments(family).front()).succeeded()) break;
        }
        (void)run(routeRemovalArguments(family).back());
    }
}

std::optional<RedirectInstaller> redirectInstallerHere(std::string& whyNot) {
    const auto facts = netfilter_filter::gatherSystemFacts();
    const auto ip = netfilter_filter::installedProgram("ip");
    // Root is asked for before ip, so a caller lacking both is told about root.
    if (!facts.root) {
        whyNot = "Site blocking needs root privileges: run the proxy daemon as root (its systemd unit does).";
        return std::nullopt;
    }
    if (!ip) {
        whyNot = "Site blocking needs ip (Debian package iproute2).";
        return std::nullopt;
    }
    // A kernel without nftables' redirect or tproxy shows in the install's
    // own failure, with the words the kernel found for it.
    return RedirectInstaller(facts.ipv6Enabled, *ip, netfilter_filter::currentNetworkNamespace());
}

}  // namespace brackenfold::platform::linux_transparent_proxy
