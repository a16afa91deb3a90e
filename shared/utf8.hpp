#pragma once

#include <cstddef>
#include <string_view>

#include "core/flow/text.hpp"

namespace brackenfold::shared {

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// One step through UTF-8 text: the code point at a position and its length.
// An invalid sequence (overlong, surrogate, above U+10FFFF, cut short) is one
// invalid byte, so a walk always advances.
using nerit::flow::CodePoint;

CodePoint decodeUtf8At(std::string_view text, std::size_t position);

}  // namespace brackenfold::shared
