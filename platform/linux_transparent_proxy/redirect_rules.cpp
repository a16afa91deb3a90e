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

constexpr std::string_view natTable = "nat";
constexpr std::string_view mangleTable = "mangle";

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Every run waits up to 5 s for another program's hold on the tables.
IptablesArguments inTable(std::string_view table, std::initializer_list<std::string_view> arguments) {
    IptablesArguments all{"-w", "5", "-t", std::string(table)};
    for (const auto argument : arguments) all.emplace_back(argument);
    return all;
}

std::string lastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

std::string_view familyOption(IpFamily family) { return family == IpFamily::ipv4 ? "-4" : "-6"; }

// The jumps from the built-in chains into ours, as (table, built-in, ours).
struct Jump {
    std::string_view table;
    std::string_view builtin;
    std::string_view ours;
};
constexpr Jump jumps[] = {
    {natTable, "OUTPUT", redirectChain},
    {mangleTable, "OUTPUT", markChain},
    {mangleTable, "PREROUTING", divertChain},
};

}  // namespace

std::vector<IptablesArguments> redirectInstallArguments(IpFamily family, std::uint16_t port) {
    const std::string to = std::to_string(port);
    const std::string upstream = hex(upstreamMark);
    const std::string divert = hex(divertMark);
    const std::string_view loopback = family == IpFamily::ipv4 ? "127.0.0.1" : "::1";
    return {
        inTable(natTable, {"-N", redirectChain}),
        inTable(natTable, {"-A", redirectChain, "-m", "mark", "--mark", upstream, "-j", "RETURN"}),
        inTable(natTable, {"-A", redirectChain, "-p", "tcp", "-j", "REDIRECT", "--to-ports", to}),
        inTable(mangleTable, {"-N", markChain}),
        inTable(mangleTable, {"-A", markChain, "-m", "mark", "--mark", upstream, "-j", "RETURN"}),
        inTable(mangleTable, {"-A", markChain, "-j", "MARK", "--set-mark", divert}),
        inTable(mangleTable, {"-N", divertChain}),
        // TPROXY insists on its protocol in the very rule.
        inTable(mangleTable, {"-A", divertChain, "-p", "udp", "-m", "mark", "--mark", divert, "-j", "TPROXY",
                              "--on-port", to, "--on-ip", loopback, "--tproxy-mark", divert}),
        // The mark goes in first in its table: a queue verdict earlier in the
        // same table (the content filter's) ends the table's walk for the
        // packet it releases, which would leave a socket's first datagram
        // unmarked and on its way to the server.
        inTable(mangleTable, {"-I", "OUTPUT", "1", "-p", "udp", "--dport", "443", "-j", markChain}),
        inTable(mangleTable, {"-I", "PREROUTING", "1", "-i", "lo", "-p", "udp", "--dport", "443", "-j", divertChain}),
        inTable(natTable, {"-I", "OUTPUT", "1", "-p", "tcp", "--dport", "443", "-j", redirectChain}),
    };
}

std::vector<std::vector<std::string>> routeInstallArguments(IpFamily family) {
    const std::string table = std::to_string(divertTable);
    const std::string everything = family == IpFamily::ipv4 ? "0.0.0.0/0" : "::/0";
    return {
        {std::string(familyOption(family)), "route", "replace", "local", everything, "dev", "lo", "table", table},
        {std::string(familyOption(family)), "rule", "add", "fwmark", hex(divertMark), "lookup", table, "priority",
         table},
    };
}

std::vector<std::vector<std::string>> routeRemovalArguments(IpFamily family) {
    const std::string table = std::to_string(divertTable);
    return {
        {std::string(familyOption(family)), "rule", "del", "fwmark", hex(divertMark), "lookup", table, "priority",
         table},
        {std::string(familyOption(family)), "route", "flush", "table", table},
    };
}

std::vector<IptablesArguments> redirectChainRemovalArguments() {
    std::vector<IptablesArguments> all;
    for (const auto& [table, chain] : {std::pair{natTable, redirectChain}, std::pair{mangleTable, markChain},
                                       std::pair{mangleTable, divertChain}}) {
        all.push_back(inTable(table, {"-F", chain}));
        all.push_back(inTable(table, {"-X", chain}));
    }
    return all;
}

std::optional<std::string> RedirectInstaller::install(std::uint16_t port) const {
    remove();
    const auto failed = [&](const std::string& program, const CommandResult& result) {
        remove();
        const std::string said = lastLineOf(result.errors);
        return "The redirect into the proxy could not be installed (" + program + " failed" +
               (said.empty() ? std::string() : ": " + said) + ").";
    };
    for (std::size_t index = 0; index < iptables_.size(); ++index) {
        const IpFamily family = index == 0 ? IpFamily::ipv4 : IpFamily::ipv6;
        for (auto arguments : routeInstallArguments(family)) {
            arguments.insert(arguments.begin(), ip_);
            if (const auto result = runCommand(arguments, namespace_.get()); !result.succeeded()) return failed(ip_, result);
        }
        for (auto arguments : redirectInstallArguments(family, port)) {
            arguments.insert(arguments.begin(), iptables_[index]);
            if (const auto result = runCommand(arguments, namespace_.get()); !result.succeeded()) {
                return failed(iptables_[index], result);
            }
        }
    }
    return std::nullopt;
}

void RedirectInstaller::remove() const {
    for (std::size_t index = 0; index < iptables_.size(); ++index) {
        const auto run = [&](std::vector<std::string> arguments, const std::string& program) {
            arguments.insert(arguments.begin(), program);
            return runCommand(arguments, namespace_.get());
        };
        const std::string& iptables = iptables_[index];
        for (const auto& jump : jumps) {
            const CommandResult listing = run(netfilter_filter::listArguments(jump.table, jump.builtin), iptables);
            if (!listing.succeeded()) continue;
            for (auto& removal :
                 netfilter_filter::jumpRemovalArguments(listing.output, jump.table, jump.builtin, jump.ours)) {
                (void)run(std::move(removal), iptables);
            }
        }
        // A chain that is not there makes these fail, which is what we want.
        for (auto& removal : redirectChainRemovalArguments()) (void)run(std::move(removal), iptables);
        const IpFamily family = index == 0 ? IpFamily::ipv4 : IpFamily::ipv6;
        // A crashed daemon that was started twice may have left the routing
        // rule twice; a few deletions take every copy.
        for (int copy = 0; copy < 4; ++copy) {
            if (!run(routeRemovalArguments(family).front(), ip_).succeeded()) break;
        }
        (void)run(routeRemovalArguments(family).back(), ip_);
    }
}

std::optional<RedirectInstaller> redirectInstallerHere(std::string& whyNot) {
    const auto facts = netfilter_filter::gatherSystemFacts();
    const auto ip = netfilter_filter::installedProgram("ip");
    if (!facts.root) {
        whyNot = "Site blocking needs root privileges: run the proxy daemon as root (its systemd unit does).";
        return std::nullopt;
    }
    if (!facts.iptables || !ip || (facts.ipv6Enabled && !facts.ip6tables)) {
        whyNot = "Site blocking needs iptables, ip6tables and ip (Debian packages iptables and iproute2).";
        return std::nullopt;
    }
    // A kernel without the REDIRECT or TPROXY target shows in the install's
    // own failure, with the words iptables found for it.
    return RedirectInstaller(netfilter_filter::iptablesPrograms(facts), *ip, netfilter_filter::currentNetworkNamespace());
}

}  // namespace brackenfold::platform::linux_transparent_proxy
