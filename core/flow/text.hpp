#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nerit::flow {

// Removes Unicode White_Space characters (ASCII and the UTF-8 encoded ones
// such as U+00A0 and U+3000) from both ends. Text that is not valid UTF-8 is
// trimmed only of what can be recognised.
std::string_view trim_white_space(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// One step through UTF-8 text: the code point at a position and its length.
// A sequence that is_valid_utf8 refuses is one invalid byte, so a walk always
// advances.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
    bool valid = false;
};
// `position` must be inside `text`.
CodePoint decode_utf8_at(std::string_view text, std::size_t position);

// Appends the UTF-8 form of a code point up to U+10FFFF. A surrogate gets the
// three bytes its value would take, which is_valid_utf8 refuses.
void append_utf8(std::string& out, char32_t point);

}  // namespace nerit::flow
