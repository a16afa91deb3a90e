#pragma once

// Everything the root helper can be asked to do. The vocabulary is closed:
//
//   activate filter|proxy
//   filter-save enabled=yes|no [filter-sockets=yes|no filter-packets=yes|no] [description=TEXT]
//   proxy-save enabled=yes|no [provider=IDENTIFIER server=TEXT] [description=TEXT]
//   proxy-start
//   proxy-stop
//   namer-register
//   namer-unregister
//
// Options are key=value words in any order, each at most once, the paired
// ones both or neither, and both when enabled=yes: an enabled configuration
// says what runs. TEXT is 1 to 200 bytes of UTF-8 without control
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
// stops, the filter's unit.
struct SaveFilter {
    netconfig::FilterSettings settings;
    friend bool operator==(const SaveFilter&, const SaveFilter&) = default;
};
// Stores the proxy configuration and enables or disables (and stops) its unit.
struct SaveProxy {
    netconfig::ProxySettings settings;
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

using AdminCommand =
    std::variant<ActivateExtension, SaveFilter, SaveProxy, StartProxy, StopProxy, RegisterNamer, UnregisterNamer>;

// The words after the helper's name that ask for `command`.
std::vector<std::string> adminArguments(const AdminCommand& command);

// The command the words ask for; absent for anything outside the vocabulary.
std::optional<AdminCommand> parseAdminArguments(std::span<const std::string_view> words,
                                                std::string_view appBundleIdentifier);

// The vocabulary, for the helper's refusal message.
std::string_view adminUsage();

}  // namespace brackenfold::platform::privileged
