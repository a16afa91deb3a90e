#pragma once

// The pieces of JSON's grammar (RFC 8259) that the readers and writers of
// JSON text here share: escape sequences in strings, the shape of a number,
// and a string written out. Each reader keeps its own policy on top (which
// unpaired surrogates it tolerates, which numbers it keeps), so the grammar
// itself is written once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nerit::flow::json {

bool is_surrogate(char32_t unit);

// One escape sequence, its letter at the start of `text` (just after the
// backslash): the code point it stands for and how many bytes of `text` it
// takes. A high surrogate escape followed at once by a low one is one pair;
// any other surrogate escape stands alone as the surrogate itself, for the
// caller to refuse or keep. Nothing when the sequence is not an escape, a
// "\u" escape included that lacks four hexadecimal digits.
struct Escape {
    char32_t point = 0;
    std::size_t length = 0;
};
std::optional<Escape> decode_escape(std::string_view text);

// The number that starts `text`:
// "-"? ("0" | [1-9][0-9]*) ("." [0-9]+)? ([eE] [+-]? [0-9]+)?
// Its length is 0 when `text` starts with none. A leading zero ends the
// integer part, so what follows it is the caller's to refuse.
struct NumberShape {
    std::size_t length = 0;
    bool negative = false;
    // Neither a fraction nor an exponent.
    bool integer = true;
};
NumberShape scan_number(std::string_view text);

// `text` as a JSON string, quotes included. Only what JSON requires is
// escaped: the quote, the backslash and control characters, the common ones
// in their short forms. Every other byte is copied as it stands.
void append_string(std::string& out, std::string_view text);

}  // namespace nerit::flow::json
