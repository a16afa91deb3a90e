#include "platform/workspace/linux_workspace.hpp"

#include <dirent.h>

#include <algorithm>
#include <set>

#include "platform/workspace/data_directories.hpp"
#include "platform/workspace/identity_name.hpp"

namespace brackenfold::platform::workspace {
namespace {

constexpr std::string_view snapPrefix = "io.snapcraft.";
constexpr std::string_view packagePrefix = "org.debian.";
constexpr std::string_view desktopSuffix = ".desktop";
constexpr std::string_view packagedEntries = "/share/applications/";
// Desktop entries are a few kilobytes; a translated one rarely passes 100.
constexpr std::size_t entryLimit = 1 << 20;

std::vector<std::string_view> pieces(std::string_view identity) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = identity.find('.');
        parts.push_back(identity.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        identity.remove_prefix(dot + 1);
    }
}

// snapd's names: a snap is lower-case letters, digits and "-"; an app may
// also use upper-case letters.
bool isSnapName(std::string_view name, bool upperAllowed) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [upperAllowed](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (upperAllowed && c >= 'A' && c <= 'Z');
    });
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::vector<std::filesystem::path> dataDirectories, std::string iconThemeName,
                               linux_code_identity::PackageDatabase packages)
    : dataDirectories_(std::move(dataDirectories)),
      icons_(dataDirectories_, std::move(iconThemeName)),
      packages_(std::move(packages)) {}

std::optional<LinuxWorkspace::Found> LinuxWorkspace::entryAt(const std::filesystem::path& relative) const {
    for (const auto& directory : dataDirectories_) {
        const auto file = directory / "applications" / relative;
        if (!isRegularFile(file)) continue;
        const auto text = readRegularFile(file, entryLimit);
        auto entry = text ? parseDesktopEntry(*text) : std::nullopt;
        if (!entry || entry->hidden || entry->type != "Application") return std::nullopt;
        return Found{file, std::move(*entry)};
    }
    return std::nullopt;
}

std::optional<LinuxWorkspace::Found> LinuxWorkspace::snapEntry(std::string_view snap, std::string_view app) const {
    const std::string prefix = std::string(snap) + "_";
    if (!app.empty()) return entryAt(prefix + std::string(app) + std::string(desktopSuffix));
    if (auto main = entryAt(prefix + std::string(snap) + std::string(desktopSuffix))) return main;
    std::set<std::string> names;
    for (const auto& directory : dataDirectories_) {
        DIR* entries = ::opendir((directory / "applications").c_str());
        if (entries == nullptr) continue;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string_view name = entry->d_name;
            if (name.starts_with(prefix) && name.ends_with(desktopSuffix)) names.emplace(name);
        }
        ::closedir(entries);
    }
    for (const auto& name : names) {
        if (auto found = entryAt(name)) return found;
    }
    return std::nullopt;
}

std::optional<LinuxWorkspace::Found> LinuxWorkspace::packageEntry(std::string_view identity,
                                                                  std::string_view component,
                                                                  std::string_view program) const {
    // The package component is the name with some characters replaced, so
    // the package is found by forming each package's identifier.
    const std::string packageOnly = std::string(packagePrefix) + std::string(component) + "._";
    const std::string namedLikePackage = std::string(identity) + "." + std::string(component);
    std::optional<Found> firstListed;
    for (const auto& list : packages_.listFiles()) {
        if (linux_code_identity::packageIdentifier(list.package, "") != packageOnly) continue;
        const auto text = packages_.listText(list.package);
        if (!text) continue;
        std::set<std::string> shipped;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = std::min(rest.find('\n'), rest.size());
            const std::string_view path = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const auto at = path.find(packagedEntries);
            if (at == std::string_view::npos || !path.ends_with(desktopSuffix)) continue;
            const auto relative = path.substr(at + packagedEntries.size());
            if (isPlainRelativePath(relative)) shipped.emplace(relative);
        }
        for (const auto& relative : shipped) {
            auto found = entryAt(relative);
            if (!found) continue;
            const auto arguments = execArguments(found->entry.exec);
            if (!arguments || arguments->empty()) continue;
            const auto runs = linux_code_identity::packageIdentifier(list.package, arguments->front());
            if (!program.empty()) {
                if (runs == identity) return found;
                continue;
            }
            if (runs == namedLikePackage) return found;
            if (!firstListed && !found->entry.noDisplay) firstListed = std::move(found);
        }
    }
    return firstListed;
}

std::optional<InstalledApplication> LinuxWorkspace::applicationFor(std::string_view identity) const {
    if (!isUsableIdentity(identity)) return std::nullopt;
    const auto parts = pieces(identity);
    std::optional<Found> found;
    if (identity.starts_with(snapPrefix)) {
        // A hook ("io.snapcraft.<snap>.hook.<hook>") has no entry.
        if (parts.size() > 4) return std::nullopt;
        const std::string_view app = parts.size() == 4 ? parts[3] : std::string_view();
        if (!isSnapName(parts[2], false) || (!app.empty() && !isSnapName(app, true))) return std::nullopt;
        found = snapEntry(parts[2], app);
    } else if (identity.starts_with(packagePrefix)) {
        if (parts.size() > 4 || parts[2].empty()) return std::nullopt;
        found = packageEntry(identity, parts[2], parts.size() == 4 ? parts[3] : std::string_view());
    } else {
        found = entryAt(std::string(identity) + std::string(desktopSuffix));
    }
    if (!found) return std::nullopt;
    return InstalledApplication{found->file, found->entry.icon, found->entry.name};
}

std::optional<std::filesystem::path> LinuxWorkspace::iconFile(std::string_view icon, int pixels) const {
    return icons_.find(icon, pixels);
}

std::optional<std::string> LinuxWorkspace::programFileName(std::string_view identity) const {
    if (!isUsableIdentity(identity) || !identity.starts_with(packagePrefix)) return std::nullopt;
    const auto parts = pieces(identity);
    if (parts.size() != 4 || parts[2].empty() || parts[3].empty()) return std::nullopt;
    // As for its entries, the package is found by forming each one's identifier.
    const std::string packageOnly = std::string(packagePrefix) + std::string(parts[2]) + "._";
    std::set<std::string, std::less<>> names;
    for (const auto& list : packages_.listFiles()) {
        if (linux_code_identity::packageIdentifier(list.package, "") != packageOnly) continue;
        const auto text = packages_.listText(list.package);
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const auto end = std::min(rest.find('\n'), rest.size());
            const std::string_view path = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const auto slash = path.rfind('/');
            if (slash == std::string_view::npos || slash + 1 == path.size()) continue;
            if (linux_code_identity::packageIdentifier(list.package, path) == identity) {
                names.emplace(path.substr(slash + 1));
            }
        }
    }
    if (names.size() != 1) return std::nullopt;
    return *names.begin();
}

LinuxWorkspace systemWorkspace(std::string iconThemeName) {
    return LinuxWorkspace(xdgDataDirectories(), std::move(iconThemeName), linux_code_identity::PackageDatabase());
}

}  // namespace brackenfold::platform::workspace
