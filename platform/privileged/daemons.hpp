#pragma once

// The three root services of the product and the names the system knows them
// by. These names are fixed here and nowhere else: the root helper derives
// every program, file and unit it touches from a `Daemon`, never from text
// the caller sends.

#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::privileged {

enum class Daemon { filter, proxy, namer };

// "brackenfold-filter": the program file, in the app's copies and installed.
std::string_view programName(Daemon daemon);
// "brackenfold-filter.service".
std::string_view unitName(Daemon daemon);
// "brackenfold-filter.version.json": beside the program, its versions.
std::string versionFileName(Daemon daemon);

// The identifier the app asks the extension manager for: the app's identifier
// followed by ".Filter" or ".Proxy". The naming helper is no extension.
std::string extensionIdentifier(Daemon daemon, std::string_view appBundleIdentifier);
// The extension (filter or proxy) that `identifier` names; absent otherwise.
std::optional<Daemon> extensionNamed(std::string_view identifier, std::string_view appBundleIdentifier);

}  // namespace brackenfold::platform::privileged
