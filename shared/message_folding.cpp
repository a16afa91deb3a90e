/*
 * Folds in one pass over decoded code points: white space only sets a flag, and the space itself
 * is written when the next visible piece arrives, so trailing white space leaves nothing behind.
 */
#include "shared/message_folding.hpp"

#include "shared/utf8.hpp"

namespace brackenfold::shared {
namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

}  // namespace

std::string foldMessage(std::string_view message) {
    std::string folded;
    folded.reserve(message.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < message.size();) {
        const CodePoint point = decodeUtf8At(message, i);
        if (point.valid && isWhiteSpace(point.value)) {
            // Stays false while nothing has been written, which drops leading white space.
            pendingSpace = !folded.empty();
        } else {
            if (pendingSpace) folded.push_back(' ');
            pendingSpace = false;
            if (point.valid) {
                folded.append(message.substr(i, point.length));
            } else {
                folded.append(replacementCharacter);
            }
        }
        // The length must be at least one for invalid bytes too, or the loop would never end.
        i += point.length;
    }
    return folded;
}

}  // namespace brackenfold::shared
