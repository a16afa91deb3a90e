#include "core/packet/utf8_lossy.hpp"

#include <cstddef>
#include <cstdint>

#include "core/flow/text.hpp"

namespace nerit::packet {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at` (1 to 4), or, when it is not
// well formed, minus the number of bytes to replace by one U+FFFD. The
// second-byte ranges are those of the Unicode table of well-formed UTF-8,
// which exclude overlong forms, surrogates and anything above U+10FFFF.
std::ptrdiff_t sequence_at(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= bytes.size()) return -static_cast<std::ptrdiff_t>(k);
        const std::uint8_t next = byte(at + k);
        const bool in_range = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!in_range) return -static_cast<std::ptrdiff_t>(k);
    }
    return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    if (flow::is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::ptrdiff_t length = sequence_at(bytes, at);
        if (length > 0) {
            text.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            text.append(replacement);
            at += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

}  // namespace nerit::packet
