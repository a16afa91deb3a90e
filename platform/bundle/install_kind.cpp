/*
 * Works out from the bundle's resources how this copy was installed, and picks the matching advice
 * texts.
 */
#include "platform/bundle/install_kind.hpp"

#include <string>

#include "platform/bundle/version.hpp"

namespace brackenfold::platform::bundle {

InstallKind installKindOf(const BundleInfo& bundle) {
    if (bundle.resource("installed-files", "", "")) return InstallKind::source;
    const auto terms = bundle.resource("TERMS", "md", "legal");
    // The added slash ends the prefix at a directory boundary: with /b/data as the build tree's
    // directory, /b/data/legal/TERMS.md matches and /b/data2/legal/TERMS.md does not.
    if (terms && terms->string().starts_with(std::string(build::buildTreeDataDirectory) + "/")) {
        return InstallKind::source;
    }
    return InstallKind::package;
}

InstallKind runningInstallKind() {
    static const InstallKind kind = installKindOf(mainBundle());
    return kind;
}

std::string_view reinstallAdvice(InstallKind kind) {
    switch (kind) {
        case InstallKind::package: return "Reinstall Brackenfold from its package.";
        // Leaves the switch for the final return, so the function still returns a text if the
        // value is no listed kind.
        case InstallKind::source: break;
    }
    return "Install Brackenfold again: run scripts/install as an administrator from its source checkout.";
}

std::string_view updateSource(InstallKind kind) {
    switch (kind) {
        case InstallKind::package: return "your system’s package manager, with the system’s other updates";
        case InstallKind::source: break;
    }
    return "a new checkout of Brackenfold’s source, installed with scripts/install";
}

}  // namespace brackenfold::platform::bundle
