#pragma once

#include <filesystem>

#include "platform/paths/shared_location.hpp"

namespace brackenfold::platform::paths {

// A shared location inside a fresh temporary directory, owned by the test's
// own group, removed again on destruction. Neither the shared directory nor
// the mirror exists at first, as on a machine where nothing has run yet.
class TemporaryLocation {
public:
    TemporaryLocation();
    ~TemporaryLocation();
    TemporaryLocation(const TemporaryLocation&) = delete;
    TemporaryLocation& operator=(const TemporaryLocation&) = delete;

    const SharedLocation& location() const { return location_; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    SharedLocation location_;
};

// The name of the process's effective group.
std::string effectiveGroupName();

}  // namespace brackenfold::platform::paths
