/*
 * Decides whether this machine can filter connections, and tries to load kernel modules that
 * appear to be missing before giving up. The facts are gathered into one plain snapshot, and the
 * judgement reads that snapshot alone, so it can be run on made-up facts. The preflight joins the
 * two: gather, load what is absent, gather again if a load succeeded, then judge. An empty result
 * means filtering can go ahead; otherwise the failure carries an exit code and a message for the
 * user.
 */
#include "platform/netfilter_filter/preflight.hpp"

#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/netfilter_filter/command.hpp"
#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::netfilter_filter {

// Only these places: root does not search a PATH it was handed.
std::optional<std::string> installedProgram(std::string_view name) {
    // The first directory with an executable of that name wins, so a program in both /usr/sbin and
    // /bin is taken from /usr/sbin.
    for (const std::string_view directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string path = std::string(directory) + std::string(name);
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

namespace {

// Files of /proc/thread-self/net describe this thread's namespace.
std::optional<std::string> namespaceFile(std::string_view name) {
    // A file that cannot be opened gives no value, which callers keep apart from a file that opens
    // but is empty.
    std::ifstream file("/proc/thread-self/net/" + std::string(name));
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// False on any stat error, not just when the path is absent.
bool exists(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0;
}

// Compares whole lines, so a longer name that merely contains the wanted one does not match. A
// listing without a value lists nothing.
bool lists(const std::optional<std::string>& listing, std::string_view name) {
    if (!listing) return false;
    std::string_view rest = *listing;
    while (!rest.empty()) {
        // The last line may lack a newline, so both positions are clamped to the size. With
        // "ab\ncd", the first pass has end 2 and drops 3 characters; the second finds no newline,
        // takes end 2 and drops min(3, 2) = 2, which ends the loop.
        const auto end = std::min(rest.find('\n'), rest.size());
        if (rest.substr(0, end) == name) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

PreflightFailure unavailable(std::string message) { return {EX_UNAVAILABLE, std::move(message)}; }

// The modules behind each fact the judgement reads, in the order they build
// on each other.
struct KernelModule {
    std::string_view name;
    bool (*present)(const SystemFacts&);
};
// The IPv6 entry counts as present while IPv6 is off, so its module is not loaded needlessly.
constexpr KernelModule neededModules[] = {
    {"ip_tables", [](const SystemFacts& f) { return f.ipv4Targets.has_value(); }},
    {"nf_conntrack", [](const SystemFacts& f) { return f.connectionTracking; }},
    {"xt_conntrack", [](const SystemFacts& f) { return lists(f.ipv4Matches, "conntrack"); }},
    {"nfnetlink_queue", [](const SystemFacts& f) { return f.packetQueue; }},
    {"xt_NFQUEUE", [](const SystemFacts& f) { return lists(f.ipv4Targets, "NFQUEUE"); }},
    {"ip6_tables", [](const SystemFacts& f) { return !f.ipv6Enabled || f.ipv6Targets.has_value(); }},
};

}  // namespace

// The /proc/thread-self paths make the answer depend on the calling thread, so call this from a
// thread already in the namespace to be filtered.
SystemFacts gatherSystemFacts() {
    return SystemFacts{
        .root = ::geteuid() == 0,
        .iptables = installedProgram("iptables"),
        .ip6tables = installedProgram("ip6tables"),
        .nft = installedProgram("nft"),
        .ipv4Targets = namespaceFile("ip_tables_targets"),
        .ipv4Matches = namespaceFile("ip_tables_matches"),
        .ipv6Targets = namespaceFile("ip6_tables_targets"),
        .ipv6Matches = namespaceFile("ip6_tables_matches"),
        .ipv6Enabled = exists("/proc/thread-self/net/if_inet6"),
        .packetQueue = exists("/proc/thread-self/net/netfilter/nfnetlink_queue"),
        .connectionTracking = exists("/proc/sys/net/netfilter/nf_conntrack_acct"),
    };
}

// The first unmet need is the one reported, so the order of the checks decides which message the
// user sees.
std::optional<PreflightFailure> judgePreflight(const SystemFacts& facts) {
    if (!facts.root) {
        return PreflightFailure{EX_NOPERM,
                                "Filtering connections needs root privileges: run the filter daemon as root "
                                "(its systemd unit does)."};
    }
    if (!facts.iptables) {
        return unavailable("Filtering connections needs iptables, which is not installed "
                           "(Debian package iptables).");
    }
    if (!facts.nft) {
        return unavailable("Filtering connections needs nft, which is not installed (Debian package nftables): "
                           "it keeps one user's flood of new connections from holding up everyone else's.");
    }
    if (!facts.ipv4Targets) {
        return unavailable("This kernel has no iptables support (x_tables), so connections cannot be filtered.");
    }
    if (!facts.packetQueue || !lists(facts.ipv4Targets, "NFQUEUE")) {
        return unavailable("This kernel cannot hold connections for a verdict: the netfilter queue "
                           "(the iptables NFQUEUE target and nfnetlink_queue) is missing.");
    }
    if (!facts.connectionTracking || !lists(facts.ipv4Matches, "conntrack")) {
        return unavailable("This kernel cannot recognise new connections: connection tracking "
                           "(nf_conntrack and the iptables conntrack match) is missing.");
    }
    // With IPv6 off, a missing ip6tables or missing IPv6 matches are no failure.
    if (facts.ipv6Enabled) {
        if (!facts.ip6tables) {
            return unavailable("IPv6 is on but cannot be filtered: ip6tables is not installed "
                               "(Debian package iptables).");
        }
        if (!lists(facts.ipv6Targets, "NFQUEUE") || !lists(facts.ipv6Matches, "conntrack")) {
            return unavailable("IPv6 is on but cannot be filtered: this kernel lacks the ip6tables NFQUEUE target "
                               "or conntrack match.");
        }
    }
    return std::nullopt;
}

// True only if modprobe was found and succeeded. The "--" ends its options, so the module name
// cannot be read as one.
bool loadKernelModule(const std::string& module) {
    const auto modprobe = installedProgram("modprobe");
    if (!modprobe) return false;
    const paths::UniqueFd here = currentNetworkNamespace();
    return runCommand({*modprobe, "--quiet", "--", module}, here.get()).succeeded();
}

std::optional<PreflightFailure> netfilterPreflight(const std::function<SystemFacts()>& gather,
                                                   const ModuleLoader& load) {
    SystemFacts facts = gather();
    // Without root the verdict is already settled, so no module load is attempted.
    if (!facts.root) return judgePreflight(facts);
    std::vector<std::string> loaded;
    std::vector<std::string> refused;
    for (const auto& module : neededModules) {
        // Tested against the first snapshot throughout: a module pulled in by an earlier load in
        // this loop is still asked for.
        if (module.present(facts)) continue;
        (load(std::string(module.name)) ? loaded : refused).emplace_back(module.name);
    }
    // Without this second look the judgement would still see the facts from before the loads.
    if (!loaded.empty()) facts = gather();
    auto failure = judgePreflight(facts);
    // A refused load does not fail the preflight by itself; it only adds detail when the judgement
    // fails.
    if (failure && !refused.empty()) {
        std::string names;
        for (const auto& name : refused) names.append(names.empty() ? "" : ", ").append(name);
        failure->message += " These kernel modules could not be loaded (modprobe): " + names + ".";
    }
    return failure;
}

std::optional<PreflightFailure> netfilterPreflight() { return netfilterPreflight(gatherSystemFacts, loadKernelModule); }

// Once the preflight has passed, this holds iptables first, then ip6tables exactly when IPv6 is
// on.
std::vector<std::string> iptablesPrograms(const SystemFacts& facts) {
    std::vector<std::string> programs;
    if (facts.iptables) programs.push_back(*facts.iptables);
    if (facts.ipv6Enabled && facts.ip6tables) programs.push_back(*facts.ip6tables);
    return programs;
}

}  // namespace brackenfold::platform::netfilter_filter
