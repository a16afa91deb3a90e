#pragma once

// The application id of a sandboxed program, as its sandbox describes it.

#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::linux_code_identity {

// The Flatpak application id: the "name" key of the "[Application]" group of
// the sandbox's /.flatpak-info. Absent unless it is a well-formed id
// (dot-separated components of letters, digits, "_" and "-", at least two).
std::optional<std::string> flatpakApplicationId(std::string_view flatpakInfo);

// "io.snapcraft." followed by a Snap's security tag without its "snap."
// prefix ("io.snapcraft.<snap>.<app>", or "io.snapcraft.<snap>.hook.<hook>"),
// from the AppArmor label that snapd's profile gives the process
// ("snap.<snap>.<app> (enforce)"). Absent for any other label.
std::optional<std::string> snapApplicationId(std::string_view appArmorLabel);

}  // namespace brackenfold::platform::linux_code_identity
