/*
 * Settles where shared files live: an absolute path from the environment wins over the built-in
 * default.
 */
#include "platform/paths/shared_location.hpp"

#include <unistd.h>

#include <cstdlib>

namespace brackenfold::platform::paths {
namespace {

// Unset, empty and relative values all count as absent.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Root gets none. XDG_DATA_HOME=/d gives /d/brackenfold; a relative value there falls through to
// HOME.
std::optional<std::filesystem::path> userMirrorDirectory() {
    if (::geteuid() == 0) return std::nullopt;
    if (const auto data = absoluteVariable("XDG_DATA_HOME")) return *data / "brackenfold";
    if (const auto home = absoluteVariable("HOME")) return *home / ".local" / "share" / "brackenfold";
    return std::nullopt;
}

}  // namespace

SharedLocation SharedLocation::system() {
    const std::string variable(directoryVariable);
    return SharedLocation{
        .directory = absoluteVariable(variable.c_str()).value_or(std::filesystem::path(defaultDirectory)),
        .groupName = std::string(defaultGroup),
        .appGroupContainer = userMirrorDirectory(),
    };
}

}  // namespace brackenfold::platform::paths
