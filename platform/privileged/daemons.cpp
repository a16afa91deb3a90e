/*
 * Maps each service to its fixed names and maps an extension identifier back to its service.
 * Everything else is built on these tables: the version file's name extends the program's, and
 * extensionNamed compares against what extensionIdentifier produces, so the two directions cannot
 * drift apart.
 */
#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::privileged {

std::string_view programName(Daemon daemon) {
    switch (daemon) {
        case Daemon::filter: return "brackenfold-filter";
        case Daemon::proxy: return "brackenfold-proxy";
        case Daemon::namer: return "brackenfold-namer";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

std::string_view unitName(Daemon daemon) {
    switch (daemon) {
        case Daemon::filter: return "brackenfold-filter.service";
        case Daemon::proxy: return "brackenfold-proxy.service";
        case Daemon::namer: return "brackenfold-namer.service";
    }
    return {};
}

std::string versionFileName(Daemon daemon) { return std::string(programName(daemon)) + ".version.json"; }

std::string extensionIdentifier(Daemon daemon, std::string_view appBundleIdentifier) {
    std::string identifier(appBundleIdentifier);
    switch (daemon) {
        case Daemon::filter: return identifier + ".Filter";
        case Daemon::proxy: return identifier + ".Proxy";
        // The namer is no extension and gets an empty identifier.
        case Daemon::namer: break;
    }
    return {};
}

std::optional<Daemon> extensionNamed(std::string_view identifier, std::string_view appBundleIdentifier) {
    // The namer is left out on purpose: its identifier is empty, so an empty `identifier` would
    // otherwise match it.
    for (const Daemon daemon : {Daemon::filter, Daemon::proxy}) {
        if (identifier == extensionIdentifier(daemon, appBundleIdentifier)) return daemon;
    }
    return std::nullopt;
}

}  // namespace brackenfold::platform::privileged
