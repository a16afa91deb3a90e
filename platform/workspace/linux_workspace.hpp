#pragma once

// The workspace of a Linux desktop, from the desktop entries the installed
// applications ship:
// - a Flatpak application id is its desktop entry's name ("<id>.desktop");
// - a Snap ("io.snapcraft.<snap>[.<app>]") has "<snap>_<app>.desktop", which
//   snapd writes; without the app, the snap's main app (named like the
//   snap), else its first entry by name;
// - a Debian package identifier ("org.debian.<package>[.<program>]") has
//   the entries that package ships whose Exec runs that program; without
//   the program, the entry whose program is named like the package, else
//   the first one listed in menus;
// - a local program's identifier holds a "/" and so has none.
// An entry is looked up by name through the data directories, the user's
// first, so a user's copy overrides the packaged one and a Hidden copy
// removes it. NoDisplay entries count: helpers and handlers are
// applications too and often carry their application's icon.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux_code_identity/package_database.hpp"
#include "platform/workspace/desktop_entry.hpp"
#include "platform/workspace/icon_theme.hpp"
#include "platform/workspace/workspace.hpp"

namespace brackenfold::platform::workspace {

class LinuxWorkspace final : public Workspace {
public:
    LinuxWorkspace(std::vector<std::filesystem::path> dataDirectories, std::string iconThemeName,
                   linux_code_identity::PackageDatabase packages);

    // Workspace
    std::optional<InstalledApplication> applicationFor(std::string_view identity) const override;
    std::optional<std::filesystem::path> iconFile(std::string_view icon, int pixels) const override;
    std::optional<std::string> programFileName(std::string_view identity) const override;

private:
    struct Found {
        std::filesystem::path file;
        DesktopEntry entry;
    };
    // The entry at `relative` under the first data directory's
    // "applications" that has it; absent when that one is Hidden or broken.
    std::optional<Found> entryAt(const std::filesystem::path& relative) const;
    std::optional<Found> snapEntry(std::string_view snap, std::string_view app) const;
    std::optional<Found> packageEntry(std::string_view identity, std::string_view component,
                                      std::string_view program) const;

    std::vector<std::filesystem::path> dataDirectories_;
    IconTheme icons_;
    linux_code_identity::PackageDatabase packages_;
};

// The workspace of the user running this program, looking icons up in
// `iconThemeName` first (the desktop's theme, empty when unknown).
LinuxWorkspace systemWorkspace(std::string iconThemeName);

}  // namespace brackenfold::platform::workspace
