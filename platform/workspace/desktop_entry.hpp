#pragma once

// The keys of a desktop entry file that tell which application it starts
// and what marks it. Entries are read strictly: a file that breaks the
// format's grammar, or a command line that breaks its quoting rules, is not
// half understood but refused, since it decides which program an icon is
// shown for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::workspace {

struct DesktopEntry {
    std::string type;
    // The Exec key as written (string escapes undone); empty when none.
    std::string exec;
    std::string icon;
    // The Name key, unlocalised: what the desktop calls the application.
    std::string name;
    // Listed nowhere in menus, but an installed application all the same.
    bool noDisplay = false;
    // Deleted: the entry, and any entry of the same name below it, is void.
    bool hidden = false;
    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The "[Desktop Entry]" group, which must come first and once; absent for
// a file with a malformed line, a key given twice in that group, a value
// ending in a lone backslash, a Boolean other than "true" or "false", or
// without that group.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// The arguments of an Exec value, field codes removed ("%f", "%U", "%i",
// ... expand to nothing, "%%" to "%"): absent when quoting is broken, a
// reserved character stands unquoted, or a field code is unknown. Field
// codes are read outside quotes only, where the format allows them.
std::optional<std::vector<std::string>> execArguments(std::string_view exec);

}  // namespace brackenfold::platform::workspace
