#pragma once

#include <filesystem>
#include <vector>

#include "platform/bundle/bundle_info.hpp"

namespace brackenfold::platform::bundle {

// The version generated into the build, and resources looked for in
// BRACKENFOLD_DATA_DIR, then the install's data directory, then the build tree.
class InstalledBundleInfo final : public BundleInfo {
public:
    explicit InstalledBundleInfo(std::vector<std::filesystem::path> resourceRoots)
        : resourceRoots_(std::move(resourceRoots)) {}
    static InstalledBundleInfo fromEnvironment();

    std::string bundleIdentifier() const override;
    std::optional<std::string> shortVersion() const override;
    std::optional<std::string> buildVersion() const override;
    std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension,
                                                  std::string_view subdirectory) const override;

private:
    std::vector<std::filesystem::path> resourceRoots_;
};

}  // namespace brackenfold::platform::bundle
