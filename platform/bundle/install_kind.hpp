#pragma once

// How this copy of Brackenfold was installed, so that advice to repair or
// update it names the way that works: a distribution's package is
// reinstalled and updated by the package manager; a copy built from source
// is installed again by scripts/install from a checkout.

#include <string_view>

#include "platform/bundle/bundle_info.hpp"

namespace brackenfold::platform::bundle {

enum class InstallKind { package, source };

// A source install: scripts/install leaves its list of the files it
// installed ("installed-files") beside the app's data, and an app run from
// its build tree finds its data there. Every other copy came from a package.
InstallKind installKindOf(const BundleInfo& bundle);
// The running program's, worked out once.
InstallKind runningInstallKind();

// The sentence that tells how to put the installed files right again.
std::string_view reinstallAdvice(InstallKind kind);
// Where updates come from, as a sentence names it after "Updates come from".
std::string_view updateSource(InstallKind kind);

}  // namespace brackenfold::platform::bundle
