#pragma once

// The "key file" syntax that desktop entries and icon theme indexes share:
// "[Group]" headers, "Key=Value" lines, "#" comments and blank lines.

#include <functional>
#include <string_view>

namespace brackenfold::platform::workspace {

struct KeyFileLine {
    std::string_view group;
    // Empty for the line that opens `group`.
    std::string_view key;
    // Trimmed; string escapes not yet undone.
    std::string_view value;
};

// Calls `visit` for each group header and each entry in file order. False
// when a line is malformed (a key before any group, a line that is neither
// header nor "Key=Value", a key of other characters than letters, digits
// and "-" with an optional "[locale]") or when `visit` returns false.
bool readKeyFile(std::string_view text, const std::function<bool(const KeyFileLine&)>& visit);

}  // namespace brackenfold::platform::workspace
