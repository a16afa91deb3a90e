/*
 * Builds the running program's bundle information on first use and hands out that one instance.
 */
#include "platform/bundle/bundle_info.hpp"

#include "platform/bundle/installed_bundle_info.hpp"

namespace brackenfold::platform::bundle {

const BundleInfo& mainBundle() {
    static const InstalledBundleInfo bundle = InstalledBundleInfo::fromEnvironment();
    return bundle;
}

}  // namespace brackenfold::platform::bundle
