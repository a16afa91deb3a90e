#pragma once

#include <string>

namespace brackenfold::shared {

// The app's reverse-DNS identifier, the same text in every program of the
// product; notification names and queue labels are built from it.
std::string appBundleIdentifier();

}  // namespace brackenfold::shared
