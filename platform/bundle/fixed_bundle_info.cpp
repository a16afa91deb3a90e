/*
 * Looks a resource up in the single root a test supplied, under the same naming rules as
 * findResource; without a root, nothing is found.
 */
#include "platform/bundle/fixed_bundle_info.hpp"

#include "platform/bundle/resource_lookup.hpp"

namespace brackenfold::platform::bundle {

std::optional<std::filesystem::path> FixedBundleInfo::resource(std::string_view name, std::string_view extension,
                                                               std::string_view subdirectory) const {
    if (!values_.resourceRoot) return std::nullopt;
    return findResource({*values_.resourceRoot}, name, extension, subdirectory);
}

}  // namespace brackenfold::platform::bundle
