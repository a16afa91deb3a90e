/*
 * Builds the argument lists of iptables and ip6tables runs as plain data, then runs them one by
 * one through runCommand. installArguments yields the runs in the order they must happen;
 * RuleInstaller::install puts the program in front of each and stops at the first failure. Removal
 * depends on what is there: each built-in chain is listed, the lines that jump to our chain become
 * deletions, and only then are our chains emptied and deleted. install starts with such a removal
 * and repeats it when a run fails.
 */
#include "platform/netfilter_filter/iptables_rules.hpp"

#include <algorithm>
#include <utility>

#include "platform/netfilter_filter/command.hpp"
#include "platform/netfilter_filter/queued_packet.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

constexpr std::string_view queueTable = "mangle";
// REJECT works in the filter table only, so the refusals cannot sit beside the queue rules in
// mangle. At the same hook mangle runs before filter, so a mark set on a queued packet is there
// when these rules look for it.
constexpr std::string_view rejectTable = "filter";

// Every run waits up to 5 s for another program's hold on the tables.
IptablesArguments inTable(std::string_view table, std::initializer_list<std::string_view> arguments) {
    IptablesArguments all{"-w", "5", "-t", std::string(table)};
    for (const auto argument : arguments) all.emplace_back(argument);
    return all;
}

// The words are views into `line`, so the text behind it must outlive them. Runs of blanks count
// as one separator, and a line of blanks gives no words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    while (!line.empty()) {
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string_view::npos) break;
        line.remove_prefix(begin);
        // The last word has no blank after it: find_first_of then returns npos, which min turns
        // into the rest of the line.
        const auto end = std::min(line.find_first_of(" \t\r"), line.size());
        found.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return found;
}

// Trailing line ends go first, or the last line would be empty: "a\nb\n" gives "b". Text without a
// newline comes back whole, and empty text stays empty.
std::string lastLineOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace

std::vector<IptablesArguments> installArguments(std::uint16_t firstQueue, std::uint16_t queueCount,
                                                IpFamily family) {
    const bool balanced = queueCount > 1;
    // The sum is worked out in int, so it does not wrap at 16 bits: first queue 4207 and count 4
    // give "4207:4210". A count of 1 gives just "4207".
    const std::string queues = balanced ? std::to_string(firstQueue) + ":" + std::to_string(firstQueue + queueCount - 1)
                                        : std::to_string(firstQueue);
    const std::string_view queueOption = balanced ? "--queue-balance" : "--queue-num";
    IptablesArguments target{"-j", "NFQUEUE", std::string(queueOption), queues};
    // The fanout option goes only with --queue-balance, so a single queue must not carry it.
    if (balanced) target.emplace_back("--queue-cpu-fanout");
    target.emplace_back("--queue-bypass");
    const std::string mark = std::to_string(rejectMark);
    std::vector<IptablesArguments> all;
    // Appends one queue rule to `all`. The protocol match comes first because options such as
    // --icmp-type are known to iptables only after their -p; the target and its options close the
    // rule.
    const auto queued = [&](std::string_view chain, std::initializer_list<std::string_view> match) {
        IptablesArguments rule = inTable(queueTable, {"-A", chain});
        rule.insert(rule.end(), match.begin(), match.end());
        for (const auto word : {"-m", "conntrack", "--ctstate", "NEW"}) rule.emplace_back(word);
        rule.insert(rule.end(), target.begin(), target.end());
        all.push_back(std::move(rule));
    };
    for (const auto chain : {outboundChain, inboundChain}) {
        // The chain has to exist before the first -A names it.
        all.push_back(inTable(queueTable, {"-N", chain}));
        for (const std::string_view protocol : {"tcp", "udp", "udplite", "sctp", "dccp"}) {
            queued(chain, {"-p", protocol});
        }
        // A ping socket sends echo requests only, and the kernel itself
        // answers those that come in: no program stands behind an inbound one.
        if (chain != outboundChain) continue;
        if (family == IpFamily::ipv4) queued(chain, {"-p", "icmp", "--icmp-type", "echo-request"});
        if (family == IpFamily::ipv6) queued(chain, {"-p", "ipv6-icmp", "--icmpv6-type", "echo-request"});
    }
    for (const auto chain : {outboundChain, inboundChain}) {
        all.push_back(inTable(rejectTable, {"-N", chain}));
        // The TCP rule must stand before the general one below, which matches TCP as well: in the
        // other order a marked TCP packet would get the ICMP error and never a reset. tcp-reset is
        // also accepted only in a rule with -p tcp.
        all.push_back(inTable(rejectTable, {"-A", chain, "-p", "tcp", "-m", "mark", "--mark", mark, "-j", "REJECT",
                                            "--reject-with", "tcp-reset"}));
        // Every other protocol: REJECT's default, the port unreachable of the
        // table's family, which UDP, UDP-Lite and ping sockets report to
        // their program as a refused connection.
        all.push_back(inTable(rejectTable, {"-A", chain, "-m", "mark", "--mark", mark, "-j", "REJECT"}));
    }
    // The refusals go in before the queue, so that no rejected packet can
    // pass between the two.
    all.push_back(inTable(rejectTable, {"-I", "OUTPUT", "1", "-j", outboundChain}));
    // Position 1 puts the jump ahead of the host's own rules, where an ACCEPT would end the walk
    // before our chain is reached.
    all.push_back(inTable(rejectTable, {"-I", "INPUT", "1", "-j", inboundChain}));
    // Nothing leads into the queue chains until these last two jumps, so no packet meets a chain
    // that is only half filled.
    all.push_back(inTable(queueTable, {"-I", "OUTPUT", "1", "-j", outboundChain}));
    all.push_back(inTable(queueTable, {"-I", "INPUT", "1", "!", "-i", "lo", "-j", inboundChain}));
    return all;
}

IptablesArguments listArguments(std::string_view table, std::string_view builtinChain) {
    return inTable(table, {"-S", builtinChain});
}

std::vector<IptablesArguments> jumpRemovalArguments(std::string_view listing, std::string_view table,
                                                    std::string_view builtinChain, std::string_view ourChain) {
    std::vector<IptablesArguments> removals;
    while (!listing.empty()) {
        const auto end = std::min(listing.find('\n'), listing.size());
        const auto line = words(listing.substr(0, end));
        listing.remove_prefix(std::min(end + 1, listing.size()));
        // Whole words are compared, so a longer chain name or a quoted comment that mentions ours
        // does not match. Four words are the shortest jump: -A, the built-in chain, -j and our
        // chain.
        const bool ours = line.size() >= 4 && line[0] == "-A" && line[1] == builtinChain &&
                          line[line.size() - 2] == "-j" && line.back() == ourChain;
        if (!ours) continue;
        IptablesArguments removal = inTable(table, {"-D"});
        // Everything after -A is repeated, since -D needs the full rule: "-A INPUT ! -i lo -j X"
        // becomes "-D INPUT ! -i lo -j X".
        removal.insert(removal.end(), line.begin() + 1, line.end());
        removals.push_back(std::move(removal));
    }
    return removals;
}

std::vector<IptablesArguments> chainRemovalArguments() {
    std::vector<IptablesArguments> all;
    for (const auto table : {queueTable, rejectTable}) {
        for (const auto chain : {outboundChain, inboundChain}) {
            // -X refuses a chain that still holds rules, so -F comes first.
            all.push_back(inTable(table, {"-F", chain}));
            all.push_back(inTable(table, {"-X", chain}));
        }
    }
    return all;
}

std::optional<std::string> RuleInstaller::install() const {
    remove();
    for (const auto& program : programs_) {
        // The family follows from the end of the program's path, so "/sbin/ip6tables" gets the
        // ICMPv6 match and "/sbin/iptables" the ICMP one.
        const IpFamily family = program.ends_with("ip6tables") ? IpFamily::ipv6 : IpFamily::ipv4;
        for (auto arguments : installArguments(firstQueue_, queueCount_, family)) {
            arguments.insert(arguments.begin(), program);
            const CommandResult result = runCommand(arguments, namespaceFd_);
            if (result.succeeded()) continue;
            // This clears every program's rules, not just those of the one that failed: when
            // ip6tables fails, the finished iptables rules go too.
            remove();
            const std::string said = lastLineOf(result.errors);
            return "The netfilter rules could not be installed (" + program + " failed" +
                   (said.empty() ? std::string() : ": " + said) + ").";
        }
    }
    return std::nullopt;
}

void RuleInstaller::remove() const {
    for (const auto& program : programs_) removeWith(program);
}

// Jumps are deleted before the chains, because iptables will not delete a chain that a rule still
// refers to.
void RuleInstaller::removeWith(const std::string& program) const {
    const auto run = [&](IptablesArguments arguments) {
        arguments.insert(arguments.begin(), program);
        return runCommand(arguments, namespaceFd_);
    };
    // The queue first: from then on no packet is marked.
    for (const auto table : {queueTable, rejectTable}) {
        for (const auto& [builtin, ours] : {std::pair{std::string_view("OUTPUT"), outboundChain},
                                            std::pair{std::string_view("INPUT"), inboundChain}}) {
            const CommandResult listing = run(listArguments(table, builtin));
            // Without a listing there are no jumps to read, but the other chains are still tried.
            if (!listing.succeeded()) continue;
            for (auto& removal : jumpRemovalArguments(listing.output, table, builtin, ours)) (void)run(std::move(removal));
        }
    }
    // A chain that is not there makes these fail, which is what we want.
    for (auto& removal : chainRemovalArguments()) (void)run(std::move(removal));
}

}  // namespace brackenfold::platform::netfilter_filter
