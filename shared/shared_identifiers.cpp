/*
 * Hands out the platform layer's bundle identifier as a new string on each call.
 */
#include "shared/shared_identifiers.hpp"

#include "platform/bundle/version.hpp"

namespace brackenfold::shared {

std::string appBundleIdentifier() { return std::string(platform::bundle::build::appBundleIdentifier); }

}  // namespace brackenfold::shared
