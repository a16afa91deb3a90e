#pragma once

// The application id of a sandboxed program, as its sandbox describes it.

#include <optional>
#include <string>
#include <string_view>

namespace brackenfold::platform::linux_code_identity {

// The Flatpak application id: the "name" key of the "[Application]" group of
// the sandbox's /.flatpak-info. Absent unless it is a well-formed id
// (dot-separated components of letters, digits, "_" and "-", at least two).
// The file is written by whoever starts the sandbox, so it proves nothing
// by itself.
std::optional<std::string> flatpakApplicationId(std::string_view flatpakInfo);
// Where the sandbox says the application's files lie, outside it: the
// "app-path" key of the "[Instance]" group.
std::optional<std::string> flatpakApplicationPath(std::string_view flatpakInfo);
// The directory of a deployment of application `id` in the system-wide
// installation `installation` (normally /var/lib/flatpak), which only root
// changes: "<installation>/app/<id>/<arch>/<branch>/<commit>/files".
// Absent for anything else `appPath` may say, a per-user installation
// included.
bool isSystemFlatpakDeployment(std::string_view appPath, std::string_view id, std::string_view installation);
// The path outside the sandbox of an executable a Flatpak application runs
// from its own files ("/app/..." inside); absent for any other executable,
// the runtime's included.
std::optional<std::string> flatpakExecutablePath(std::string_view executable, std::string_view appPath);
// The Snap name in an id made by snapApplicationId.
std::string_view snapNameOf(std::string_view snapId);

// "io.snapcraft." followed by a Snap's security tag without its "snap."
// prefix ("io.snapcraft.<snap>.<app>", or "io.snapcraft.<snap>.hook.<hook>"),
// from the AppArmor label that snapd's profile gives the process
// ("snap.<snap>.<app> (enforce)"). Absent for any other label.
std::optional<std::string> snapApplicationId(std::string_view appArmorLabel);

}  // namespace brackenfold::platform::linux_code_identity
