#pragma once

// Whether this system can filter connections through netfilter, and if not,
// a sentence that tells the user what is missing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::netfilter_filter {

// What the preflight looks at, in the calling thread's network namespace.
struct SystemFacts {
    bool root = false;
    // Absolute paths of the programs, when installed.
    std::optional<std::string> iptables;
    std::optional<std::string> ip6tables;
    std::optional<std::string> nft;
    // The kernel's lists of iptables targets and matches per family; absent
    // when the kernel has no iptables support for the family at all.
    std::optional<std::string> ipv4Targets;
    std::optional<std::string> ipv4Matches;
    std::optional<std::string> ipv6Targets;
    std::optional<std::string> ipv6Matches;
    bool ipv6Enabled = false;
    bool packetQueue = false;
    bool connectionTracking = false;
};

struct PreflightFailure {
    // A <sysexits.h> status for a program that gives up: EX_NOPERM without
    // the privilege, EX_UNAVAILABLE without a facility.
    int exitStatus = 0;
    std::string message;
};

SystemFacts gatherSystemFacts();
// The first thing missing, in the order a user would fix them.
std::optional<PreflightFailure> judgePreflight(const SystemFacts& facts);

// Loads one kernel module by name; true when it is loaded afterwards.
using ModuleLoader = std::function<bool(const std::string& module)>;
// modprobe, run from a fixed place with a fixed argument vector.
bool loadKernelModule(const std::string& module);

// Judges the system after loading, as root, the kernel modules that supply
// what `gather` finds missing (on a stock kernel they are modules, loaded by
// nobody until asked); a failure names the modules that would not load.
std::optional<PreflightFailure> netfilterPreflight(const std::function<SystemFacts()>& gather,
                                                   const ModuleLoader& load);
std::optional<PreflightFailure> netfilterPreflight();

// The absolute path of a system program, when installed.
std::optional<std::string> installedProgram(std::string_view name);

// The iptables programs to run: iptables, and ip6tables when IPv6 is on.
// Only meaningful when the preflight passed.
std::vector<std::string> iptablesPrograms(const SystemFacts& facts);

}  // namespace brackenfold::platform::netfilter_filter
