#include "platform/linux_code_identity/local_identifier.hpp"

#include <cstddef>
#include <cstdint>

namespace brackenfold::platform::linux_code_identity {
namespace {

// A code point that the identifier's readers could not tell apart from
// nothing or from a separator: C1 controls and the no-break space, Unicode
// white space (trimmed from identifiers before family roots are taken),
// and zero-width and direction-changing marks, which would let two names
// look the same.
bool isHidden(char32_t c) {
    return (c >= 0x80 && c <= 0xa0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 || c == 0xfeff;
}

// The length of the well-formed UTF-8 character at the start of `text`
// that may stand as it is, or 0.
std::size_t keptCharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return lead > 0x20 && lead < 0x7f && lead != '.' && lead != '%' ? 1 : 0;
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2, code = lead & 0x1fu, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, code = lead & 0x0fu, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3fu);
    }
    const bool wellFormed = code >= minimum && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return wellFormed && !isHidden(code) ? length : 0;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    while (!text.empty()) {
        if (const std::size_t kept = keptCharacterLength(text)) {
            out.append(text.substr(0, kept));
            text.remove_prefix(kept);
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(text.front());
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0f]);
        text.remove_prefix(1);
    }
}

}  // namespace

std::string localIdentifier(std::string_view executablePath) {
    const auto slash = executablePath.rfind('/');
    const std::string_view directory =
        slash == std::string_view::npos ? std::string_view{} : executablePath.substr(0, slash == 0 ? 1 : slash);
    const std::string_view file = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    std::string identifier = "local.";
    appendEscaped(identifier, directory);
    identifier.push_back('.');
    appendEscaped(identifier, file);
    return identifier;
}

}  // namespace brackenfold::platform::linux_code_identity
