#pragma once

// The versions of one copy of a service program, kept in a small JSON file
// beside the program: {"bundleVersion": "7", "shortVersion": "0.1.0"}. The
// build writes it for the app's copies; an activation copies it with the
// program, so the installed copy's file tells what runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/privileged/daemons.hpp"
#include "platform/privileged/installation.hpp"

namespace brackenfold::platform::privileged {

struct DaemonVersion {
    // The build version: what decides whether one copy is newer than another.
    std::string bundleVersion;
    // The marketing version shown to people.
    std::string shortVersion;

    friend bool operator==(const DaemonVersion&, const DaemonVersion&) = default;
};

// Absent unless `text` is an object with both members, each 1 to 64 of the
// characters letters, digits, '.', '-', '+' and '_'.
std::optional<DaemonVersion> parseDaemonVersion(std::string_view text);

// The version file of `daemon` in `directory`; absent when missing or invalid.
std::optional<DaemonVersion> readDaemonVersion(const std::filesystem::path& directory, Daemon daemon);

// Whether an activation has installed `daemon`: its program, its version file
// and its unit file are all in place.
bool hasInstalledCopy(const Installation& installation, Daemon daemon);

}  // namespace brackenfold::platform::privileged
