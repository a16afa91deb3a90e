/*
 * Answers identifier and versions from constants of the build, and resources from a list of roots
 * fixed at construction. fromEnvironment fills that list in order of preference, and findResource
 * takes the first root that holds the file.
 */
#include "platform/bundle/installed_bundle_info.hpp"

#include <cstdlib>
#include <string>

#include "platform/bundle/resource_lookup.hpp"
#include "platform/bundle/version.hpp"

namespace brackenfold::platform::bundle {

InstalledBundleInfo InstalledBundleInfo::fromEnvironment() {
    std::vector<std::filesystem::path> roots;
    // An unset, empty or relative value adds no root, so this entry cannot depend on the working
    // directory. It goes first and overrides file by file: what it lacks is still found in the
    // later roots.
    if (const char* configured = std::getenv("BRACKENFOLD_DATA_DIR"); configured && *configured == '/') {
        roots.emplace_back(configured);
    }
    roots.emplace_back(build::installedDataDirectory);
    roots.emplace_back(build::buildTreeDataDirectory);
    return InstalledBundleInfo(std::move(roots));
}

std::string InstalledBundleInfo::bundleIdentifier() const { return std::string(build::appBundleIdentifier); }

std::optional<std::string> InstalledBundleInfo::shortVersion() const { return std::string(build::shortVersion); }

std::optional<std::string> InstalledBundleInfo::buildVersion() const { return std::string(build::buildNumber); }

std::optional<std::filesystem::path> InstalledBundleInfo::resource(std::string_view name, std::string_view extension,
                                                                   std::string_view subdirectory) const {
    return findResource(resourceRoots_, name, extension, subdirectory);
}

}  // namespace brackenfold::platform::bundle
