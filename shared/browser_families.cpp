#include "shared/browser_families.hpp"

namespace brackenfold::shared {

bool BrowserFamilies::contains(std::string_view identifier) {
    if (identifier.empty()) return false;
    for (const auto prefix : bundlePrefixes) {
        if (identifier.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace brackenfold::shared
