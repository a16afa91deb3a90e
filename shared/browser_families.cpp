/*
 * Both functions read the one prefix table by a linear scan, so an added "org.debian." entry
 * ending in a dot reaches the membership test and the package list alike.
 */
#include "shared/browser_families.hpp"

namespace brackenfold::shared {

bool BrowserFamilies::contains(std::string_view identifier) {
    if (identifier.empty()) return false;
    for (const auto prefix : bundlePrefixes) {
        if (identifier.starts_with(prefix)) return true;
    }
    return false;
}

std::vector<std::string> BrowserFamilies::debianPackages() {
    constexpr std::string_view debian = "org.debian.";
    std::vector<std::string> packages;
    for (auto prefix : bundlePrefixes) {
        if (!prefix.starts_with(debian) || !prefix.ends_with('.')) continue;
        // The loop variable is a copy, so trimming leaves the table intact:
        // "org.debian.firefox-esr." yields "firefox-esr".
        prefix.remove_prefix(debian.size());
        prefix.remove_suffix(1);
        packages.emplace_back(prefix);
    }
    return packages;
}

}  // namespace brackenfold::shared
