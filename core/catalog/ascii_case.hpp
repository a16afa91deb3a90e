#pragma once

#include <string>
#include <string_view>

namespace nerit::catalog {

// Signing identifiers, team identifiers and host names are ASCII in practice,
// so only ASCII letters change case; every other byte is kept. The result
// always has the byte length of the input, which lets a cut found in the
// lower-cased copy be applied to the original text.
std::string to_lower_ascii(std::string_view text);
std::string to_upper_ascii(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace nerit::catalog
