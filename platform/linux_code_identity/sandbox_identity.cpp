/*
 * Turns the texts by which Flatpak and Snap describe a sandbox into application ids and paths, by
 * string work alone: nothing here opens a file or checks who wrote the text. The Flatpak functions
 * take the id and the app-path from the key file, test whether that path has the shape of a
 * system-wide deployment of that id, and map a path under /app to one outside. The Snap functions
 * build an id from an AppArmor label and take the Snap name back out of it. Text that does not fit
 * is refused, not repaired.
 */
#include "platform/linux_code_identity/sandbox_identity.hpp"

#include <algorithm>
#include <cctype>

namespace brackenfold::platform::linux_code_identity {
namespace {

constexpr std::size_t longestId = 255;

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Dot-separated, no empty component, only the characters `allowed` accepts.
template <class Allowed>
bool wellFormed(std::string_view id, std::size_t leastComponents, Allowed allowed) {
    if (id.empty() || id.size() > longestId) return false;
    std::size_t components = 1;
    // Starting as if after a dot makes a leading dot fail the same test as a double one.
    char previous = '.';
    for (const char c : id) {
        if (c == '.') {
            if (previous == '.') return false;
            ++components;
        } else if (!allowed(c)) {
            return false;
        }
        previous = c;
    }
    return previous != '.' && components >= leastComponents;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool asciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The first value of `key` in `group` of a key file.
std::optional<std::string_view> keyFileValue(std::string_view text, std::string_view group, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        // A last line without a line end runs to the end of the text; the second min below keeps
        // the removal within it.
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with('[')) {
            // The length is compared first, so "[Application]" (13 = 11 + 2) matches but a longer
            // name that starts alike does not. Any other group header ends the group.
            inGroup = line.size() == group.size() + 2 && line.substr(1, group.size()) == group && line.ends_with(']');
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
        return trimmed(line.substr(equals + 1));
    }
    return std::nullopt;
}

// One plain path component: not empty, not "." or "..", no "/".
bool plainComponent(std::string_view component) {
    // A NUL is refused because a C call given the finished path would stop there and name another
    // file.
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string_view::npos && component.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> flatpakApplicationId(std::string_view flatpakInfo) {
    const auto id = keyFileValue(flatpakInfo, "Application", "name");
    if (!id || !wellFormed(*id, 2, [](char c) { return asciiAlnum(c) || c == '_' || c == '-'; })) return std::nullopt;
    return std::string(*id);
}

std::optional<std::string> flatpakApplicationPath(std::string_view flatpakInfo) {
    const auto path = keyFileValue(flatpakInfo, "Instance", "app-path");
    if (!path || !path->starts_with('/')) return std::nullopt;
    return std::string(*path);
}

bool isSystemFlatpakDeployment(std::string_view appPath, std::string_view id, std::string_view installation) {
    // The id becomes part of the path to match, so it should already be well formed: a "/" in it
    // would shift the components counted below.
    const std::string prefix = std::string(installation) + "/app/" + std::string(id) + "/";
    if (!appPath.starts_with(prefix)) return false;
    std::string_view rest = appPath.substr(prefix.size());
    // <arch>/<branch>/<commit>/files
    for (int i = 0; i < 3; ++i) {
        // From "x86_64/stable/c0ffee/files", three rounds take off the first three components and
        // leave "files". A ".." among them would lead out of the deployment, hence the check on
        // each.
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || !plainComponent(rest.substr(0, slash))) return false;
        rest.remove_prefix(slash + 1);
    }
    return rest == "files";
}

std::optional<std::string> flatpakExecutablePath(std::string_view executable, std::string_view appPath) {
    constexpr std::string_view inside = "/app/";
    if (!executable.starts_with(inside)) return std::nullopt;
    std::string_view rest = executable.substr(inside.size());
    // Walks a copy, as the return needs rest whole. With "/app/bin/sleep", "bin" and "sleep" pass
    // and the result is appPath + "/bin/sleep"; "/app/../x" is refused.
    for (std::string_view left = rest; !left.empty();) {
        const auto slash = std::min(left.find('/'), left.size());
        if (!plainComponent(left.substr(0, slash))) return std::nullopt;
        left.remove_prefix(std::min(slash + 1, left.size()));
    }
    return std::string(appPath) + "/" + std::string(rest);
}

std::string_view snapNameOf(std::string_view snapId) {
    constexpr std::string_view prefix = "io.snapcraft.";
    if (!snapId.starts_with(prefix)) return {};
    snapId.remove_prefix(prefix.size());
    // The result points into the caller's text, which must outlive it. Snap names hold no dot, so
    // "io.snapcraft.lxd.hook.configure" gives "lxd".
    return snapId.substr(0, snapId.find('.'));
}


std::optional<std::string> snapApplicationId(std::string_view appArmorLabel) {
    // The label may end in a line end or a NUL, and names its mode after it.
    std::string_view label = appArmorLabel.substr(0, std::min(appArmorLabel.find_first_of(" \n\0", 0, 3),
                                                              appArmorLabel.size()));
    // The dot keeps out labels such as "snap-update-ns.firefox". The count of 3 in the search
    // above is what lets it look for the NUL, which would otherwise end the set of characters.
    constexpr std::string_view prefix = "snap.";
    if (!label.starts_with(prefix)) return std::nullopt;
    label.remove_prefix(prefix.size());
    if (!wellFormed(label, 2, [](char c) { return asciiAlnum(c) || c == '-'; })) return std::nullopt;
    return "io.snapcraft." + std::string(label);
}

}  // namespace brackenfold::platform::linux_code_identity
