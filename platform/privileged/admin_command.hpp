#pragma once

// Everything the root helper can be asked to do. The vocabulary is closed:
//
//   activate filter|proxy
//   filter-save enabled=yes|no [install=yes|no] [filter-sockets=yes|no filter-packets=yes|no] [description=TEXT]
//   proxy-save enabled=yes|no [install=yes|no] [provider=IDENTIFIER server=TEXT] [description=TEXT]
//   proxy-start
//   proxy-stop
//   namer-register
//   namer-unregister
//   uninstall
//
// Options are key=value words in any order, each at most once, the paired
// ones both or neither, and both when enabled=yes: an enabled configuration
// says what runs. install=yes first does what `activate` does for the same
// service, so that one user action asks for one authentication. TEXT is 1 to 200 bytes of UTF-8 without control
// characters; it is stored, never used as a path, unit or command. The
// proxy's provider must be the app's own proxy identifier. Nothing else is
// accepted: no paths, no unit names, no further words.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/netconfig/settings.hpp"
#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::privileged {

// Installs or replaces the app's copy of an extension (filter or proxy) and
// its unit.
struct ActivateExtension {
    Daemon extension = Daemon::filter;
    friend bool operator==(const ActivateExtension&, const ActivateExtension&) = default;
};
// Stores the filter configuration and enables and starts, or disables and
// stops, the filter's unit; with `install`, activates the filter first.
struct SaveFilter {
    netconfig::FilterSettings settings;
    bool install = false;
    friend bool operator==(const SaveFilter&, const SaveFilter&) = default;
};
// Stores the proxy configuration and enables and starts, or disables and
// stops, its unit; with `install`, activates the proxy first.
struct SaveProxy {
    netconfig::ProxySettings settings;
    bool install = false;
    friend bool operator==(const SaveProxy&, const SaveProxy&) = default;
};
struct StartProxy {
    friend bool operator==(const StartProxy&, const StartProxy&) = default;
};
struct StopProxy {
    friend bool operator==(const StopProxy&, const StopProxy&) = default;
};
// Installs or replaces the naming helper and its unit, enables and (re)starts it.
struct RegisterNamer {
    friend bool operator==(const RegisterNamer&, const RegisterNamer&) = default;
};
struct UnregisterNamer {
    friend bool operator==(const UnregisterNamer&, const UnregisterNamer&) = default;
};
// Stops, disables and removes every installed service and unit, and the
// configuration file: what the package's removal runs, so that no root
// service of the product outlives it.
struct Uninstall {
    friend bool operator==(const Uninstall&, const Uninstall&) = default;
};

using AdminCommand = std::variant<ActivateExtension, SaveFilter, SaveProxy, StartProxy, StopProxy, RegisterNamer,
                                  UnregisterNamer, Uninstall>;

// The words after the helper's name that ask for `command`.
std::vector<std::string> adminArguments(const AdminCommand& command);

// The command the words ask for; absent for anything outside the vocabulary.
std::optional<AdminCommand> parseAdminArguments(std::span<const std::string_view> words,
                                                std::string_view appBundleIdentifier);

// The vocabulary, for the helper's refusal message.
std::string_view adminUsage();

}  // namespace brackenfold::platform::privileged
