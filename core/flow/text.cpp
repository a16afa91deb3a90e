/*
 * Trims white space, validates and decodes UTF-8, and encodes code points, working on bytes and
 * keeping no state. Trimming measures one white-space character at an end, cuts it off and repeats
 * until none is found. Validation walks the text with decode_utf8_at, which alone decides what is
 * well-formed; append_utf8 goes the other way and does not check its input.
 */
#include "core/flow/text.hpp"

#include <cstddef>
#include <cstdint>

namespace nerit::flow {
namespace {

// The highest member is U+3000, which takes three UTF-8 bytes, so the two length helpers need not
// look at four-byte sequences.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// Length of the white-space character at the start of `text`, or 0.
std::size_t leading_white_space_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continues = [&](std::size_t i) { return (byte(i) & 0xc0) == 0x80; };
    if (text.empty()) return 0;
    if (byte(0) < 0x80) return is_white_space(byte(0)) ? 1 : 0;
    if ((byte(0) & 0xe0) == 0xc0 && text.size() >= 2 && continues(1)) {
        // C2 A0 gives 0x02 << 6 | 0x20 = 0xa0, the no-break space.
        const char32_t c = (byte(0) & 0x1fu) << 6 | (byte(1) & 0x3fu);
        return is_white_space(c) ? 2 : 0;
    }
    if ((byte(0) & 0xf0) == 0xe0 && text.size() >= 3 && continues(1) &&
        continues(2)) {
        const char32_t c = (byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu);
        return is_white_space(c) ? 3 : 0;
    }
    return 0;
}

// Length of the white-space character at the end of `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
    // A suffix counts only when one white-space character fills it exactly. In "x" followed by E3
    // 80 80, the suffixes 80 and 80 80 begin with a continuation byte and give 0, then E3 80 80
    // gives 3. Without the equality, " a" would match through its leading space.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::string_view last = text.substr(text.size() - length);
        if (leading_white_space_length(last) == length) return length;
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t length = leading_white_space_length(text)) text.remove_prefix(length);
    while (const std::size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
    return text;
}

}  // namespace nerit::flow

namespace nerit::flow {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const CodePoint point = decode_utf8_at(text, i);
        if (!point.valid) return false;
        i += point.length;
    }
    return true;
}

CodePoint decode_utf8_at(std::string_view text, std::size_t position) {
    const auto lead = static_cast<std::uint8_t>(text[position]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xe0) == 0xc0) {
        // `minimum` is the smallest value that needs this length. C0 AF decodes to 0x2f, below
        // 0x80, so it is refused as overlong.
        length = 2, minimum = 0x80, value = lead & 0x1fu;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, minimum = 0x800, value = lead & 0x0fu;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, minimum = 0x10000, value = lead & 0x07u;
    } else {
        return {};
    }
    // Subtracting from the size cannot wrap because `position` is inside the text.
    if (text.size() - position < length) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[position + k]);
        if ((next & 0xc0) != 0x80) return {};
        value = value << 6 | (next & 0x3fu);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return {};
    return {value, length, true};
}

// U+20AC takes the three-byte branch: E0 | 0x2, then 80 | 0x02, then 80 | 0x2c, which is E2 82 AC.
void append_utf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3f)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3f)));
    }
}

}  // namespace nerit::flow
