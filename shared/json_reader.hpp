#pragma once

// A pull reader over one JSON text, for decoders of our own documents that
// cannot afford a tree. It accepts exactly what the project's general JSON
// library accepts, so that switching a document from one to the other changes
// no reader's verdict: a UTF-8 byte-order mark at the very start, white space
// of space, tab, line feed and carriage return only, strict UTF-8 and escapes
// in strings (surrogate escapes only as pairs), numbers that are not infinite
// as doubles, and a NUL byte after the document's value ends the text.
//
// Every read reports failure as false and leaves the reader at an unspecified
// position: a failure means the whole document is unreadable.

#include <cstdint>
#include <string>
#include <string_view>

namespace brackenfold::shared {

class JsonReader {
public:
    // A number as its text gave it. Integers that fit 64 bits keep their
    // value; fractions, exponents and larger integers are `real`.
    struct Number {
        enum class Kind : std::uint8_t { nonNegative, negative, real };
        Kind kind = Kind::nonNegative;
        // The absolute value; 2^63 at most for a negative number.
        std::uint64_t magnitude = 0;
    };

    explicit JsonReader(std::string_view text);

    // The next byte after white space without taking it; '\0' at the end.
    char peek() {
        skipWhiteSpace();
        return at_ == end_ ? '\0' : *at_;
    }

    // Takes the next byte after white space when it is `expected`.
    bool take(char expected) {
        if (peek() != expected) return false;
        ++at_;
        return true;
    }

    // The string that comes next, unescaped. The view lives until the next
    // read: it points into the text or, when there were escapes, into a
    // buffer of the reader.
    bool readString(std::string_view& text);

    bool readNumber(Number& number);

    // `word` is "true", "false" or "null".
    bool readLiteral(std::string_view word);

    // Checks and passes over any one value, however deeply nested, without
    // recursion.
    bool skipValue();

    // Nothing but white space is left, or a NUL byte ends the text.
    bool atEnd() { return peek() == '\0'; }

private:
    void skipWhiteSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    bool readEscapedString(const char* start, std::string_view& text);
    bool appendEscape();
    bool skipMemberName();

    const char* at_;
    const char* end_;
    std::string unescaped_;
    // The containers skipValue is inside of, innermost last.
    std::string open_;
};

}  // namespace brackenfold::shared
