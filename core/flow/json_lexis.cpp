/*
 * Reads and writes the small pieces of JSON that larger readers build on: one escape, one number,
 * one string. The scanning functions keep no state and report how many bytes they took, so the
 * caller moves its own position forward. Failure is an empty optional for an escape and a length
 * of zero for a number.
 */
#include "core/flow/json_lexis.hpp"

namespace nerit::flow::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_high_surrogate(char32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }

bool is_low_surrogate(char32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Four hexadecimal digits at the start of `text`.
std::optional<char32_t> hex4(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    char32_t unit = 0;
    for (const char c : text.substr(0, 4)) {
        unit <<= 4;
        if (is_digit(c)) {
            unit |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

// The text starts at the "u", so the digits begin at 1 and a single escape takes 5 bytes.
std::optional<Escape> decode_unicode_escape(std::string_view text) {
    const auto unit = hex4(text.substr(1));
    if (!unit) return std::nullopt;
    Escape escape{*unit, 5};
    // Once four digits were read the text has at least 5 bytes, so taking the part from 5 on
    // cannot throw, even when nothing follows.
    if (is_high_surrogate(*unit) && text.substr(5, 2) == "\\u") {
        const auto low = hex4(text.substr(7));
        if (!low) return std::nullopt;
        if (is_low_surrogate(*low)) escape = {0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00), 11};
    }
    return escape;
}

// Passes over at least one digit; false when there is none.
bool skip_digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at != start;
}

}  // namespace

bool is_surrogate(char32_t unit) { return unit >= 0xd800 && unit <= 0xdfff; }

std::optional<Escape> decode_escape(std::string_view text) {
    if (text.empty()) return std::nullopt;
    switch (text.front()) {
        case '"': return Escape{'"', 1};
        case '\\': return Escape{'\\', 1};
        case '/': return Escape{'/', 1};
        case 'b': return Escape{'\b', 1};
        case 'f': return Escape{'\f', 1};
        case 'n': return Escape{'\n', 1};
        case 'r': return Escape{'\r', 1};
        case 't': return Escape{'\t', 1};
        case 'u': return decode_unicode_escape(text);
        default: return std::nullopt;
    }
}

NumberShape scan_number(std::string_view text) {
    NumberShape shape;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        shape.negative = true;
        ++at;
    }
    if (at < text.size() && text[at] == '0') {
        // Takes only the one zero, so "012" gives length 1.
        ++at;
    } else if (!skip_digits(text, at)) {
        return {};
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        shape.integer = false;
        // A dot without digits voids the whole number: "1." gives length 0, not 1. A bare exponent
        // such as "1e" does the same below.
        if (!skip_digits(text, at)) return {};
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        shape.integer = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!skip_digits(text, at)) return {};
    }
    // Set only on success. "-1.5e3" ends with length 6, negative, and not an integer.
    shape.length = at;
    return shape;
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                // Plain char may be signed; without the cast, bytes from 0x80 up could be negative
                // and be escaped as control characters.
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 0x0f]);
                } else {
                    out.push_back(c);
                }
            }
        }
    }
    out.push_back('"');
}

}  // namespace nerit::flow::json
