#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::paths {

// Where the programs of one machine meet: the shared directory, the group that
// may write it, and this process's private mirror directory.
struct SharedLocation {
    static constexpr std::string_view defaultDirectory = "/var/lib/brackenfold";
    static constexpr std::string_view defaultGroup = "brackenfold";
    static constexpr std::string_view directoryVariable = "BRACKENFOLD_SHARED_DIR";

    std::filesystem::path directory;
    std::string groupName;
    // A directory only this account writes, holding second copies that survive
    // a shared directory this account cannot read. Root has none: it would
    // live in some user's home, and root does not go there.
    std::optional<std::filesystem::path> appGroupContainer;

    // /var/lib/brackenfold, or the absolute path in BRACKENFOLD_SHARED_DIR (for
    // tests and unprivileged runs; a relative path there is ignored). The
    // mirror is $XDG_DATA_HOME/brackenfold, by default ~/.local/share/brackenfold.
    static SharedLocation system();
};

}  // namespace brackenfold::platform::paths
