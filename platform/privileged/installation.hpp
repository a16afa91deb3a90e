#pragma once

// Where the product's system services live on this machine. The root helper
// uses the compiled-in locations only; tests build an installation inside a
// temporary directory.

#include <filesystem>
#include <string>
#include <string_view>

namespace brackenfold::platform::privileged {

inline constexpr std::string_view configurationFileName = "network-configurations.json";

struct Installation {
    std::string appBundleIdentifier;
    // The root helper that pkexec runs.
    std::filesystem::path adminProgram;
    // The app's own copies of the service programs, each with its version file.
    std::filesystem::path bundledProgramsDirectory;
    // The app's own copies of the services' unit files.
    std::filesystem::path bundledUnitsDirectory;
    // The installed copies that the units run; replaced by an activation.
    std::filesystem::path daemonsDirectory;
    // Where systemd reads the administrator's units.
    std::filesystem::path unitsDirectory;
    // Holds the configuration file of the filter and the proxy.
    std::filesystem::path configurationDirectory;
    // Run by the root helper by this absolute path, never looked up.
    std::filesystem::path systemctlProgram;

    std::filesystem::path configurationFile() const { return configurationDirectory / configurationFileName; }

    // The locations this build was configured with.
    static Installation system();
};

}  // namespace brackenfold::platform::privileged
