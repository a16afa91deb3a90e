#pragma once

#include <string_view>

namespace nerit::flow {

// Removes Unicode White_Space characters (ASCII and the UTF-8 encoded ones
// such as U+00A0 and U+3000) from both ends. Text that is not valid UTF-8 is
// trimmed only of what can be recognised.
std::string_view trim_white_space(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace nerit::flow
