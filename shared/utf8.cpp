/*
 * Forwards UTF-8 decoding to the flow library under this namespace's name.
 */
#include "shared/utf8.hpp"

namespace brackenfold::shared {

CodePoint decodeUtf8At(std::string_view text, std::size_t position) {
    return nerit::flow::decode_utf8_at(text, position);
}

}  // namespace brackenfold::shared
