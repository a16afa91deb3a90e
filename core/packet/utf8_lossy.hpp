#pragma once

#include <string>
#include <string_view>

namespace nerit::packet {

// The bytes as UTF-8, each invalid sequence (its maximal valid prefix, or a
// single stray byte) replaced by U+FFFD, so that names from the wire can be
// shown and stored as text whatever they hold.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace nerit::packet
