#include "shared/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/flow/json_lexis.hpp"
#include "core/flow/text.hpp"
#include "shared/utf8.hpp"

namespace brackenfold::shared {
namespace {

// Bytes a string may hold as they are, without a closer look.
constexpr std::array<bool, 256> plainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool isPlain(char c) { return plainStringBytes[static_cast<unsigned char>(c)]; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a number in JSON syntax is nonzero with a magnitude below one:
// the only way a conversion out of range can still be finite.
bool isBelowOne(std::string_view number) {
    std::size_t i = number.front() == '-' ? 1 : 0;
    const std::size_t integerStart = i;
    while (i < number.size() && isDigit(number[i])) ++i;
    // The power of ten of the first nonzero digit, as far as the digits tell.
    std::int64_t exponent = 0;
    if (number[integerStart] != '0') {
        exponent = static_cast<std::int64_t>(i - integerStart) - 1;
    } else {
        // The integer part is "0" itself; JSON allows no other leading zero.
        if (i == number.size() || number[i] != '.') return false;
        for (++i;; ++i) {
            if (i == number.size() || !isDigit(number[i])) return false;
            --exponent;
            if (number[i] != '0') break;
        }
    }
    while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
    if (i < number.size()) {
        ++i;
        const bool negative = number[i] == '-';
        if (number[i] == '-' || number[i] == '+') ++i;
        // Saturated far beyond any double's range; the text's length bounds
        // the other term, so the sum cannot overflow.
        constexpr std::int64_t saturated = std::int64_t{1} << 48;
        std::int64_t written = 0;
        for (; i < number.size(); ++i) written = std::min(saturated, written * 10 + (number[i] - '0'));
        exponent += negative ? -written : written;
    }
    return exponent < 0;
}

// The general library rejects a number whose double is infinite; one too
// small for a double is zero to it and fine.
bool isFiniteAsDouble(std::string_view number) {
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) return isBelowOne(number);
    return error == std::errc() && end == number.data() + number.size() && std::isfinite(value);
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
    if (text.starts_with("\xEF\xBB\xBF")) at_ += 3;
}

bool JsonReader::readString(std::string_view& text) {
    if (!take('"')) return false;
    const char* const start = at_;
    while (true) {
        while (at_ != end_ && isPlain(*at_)) ++at_;
        if (at_ == end_) return false;
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            text = std::string_view(start, static_cast<std::size_t>(at_ - start));
            ++at_;
            return true;
        }
        if (c == '\\') return readEscapedString(start, text);
        if (c < 0x20) return false;
        const CodePoint point = decodeUtf8At(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
        if (!point.valid) return false;
        at_ += point.length;
    }
}

// The rare string with escapes: the part before the first escape is copied
// as it stands, the rest decoded into the reader's buffer.
bool JsonReader::readEscapedString(const char* start, std::string_view& text) {
    unescaped_.assign(start, at_);
    while (true) {
        const char* const run = at_;
        while (at_ != end_ && isPlain(*at_)) ++at_;
        unescaped_.append(run, at_);
        if (at_ == end_) return false;
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            text = unescaped_;
            ++at_;
            return true;
        }
        if (c == '\\') {
            ++at_;
            if (!appendEscape()) return false;
            continue;
        }
        if (c < 0x20) return false;
        const CodePoint point = decodeUtf8At(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
        if (!point.valid) return false;
        unescaped_.append(at_, point.length);
        at_ += point.length;
    }
}

bool JsonReader::appendEscape() {
    const auto escape = nerit::flow::json::decode_escape(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
    // Only a surrogate pair names text: a lone surrogate escape is refused.
    if (!escape || nerit::flow::json::is_surrogate(escape->point)) return false;
    at_ += escape->length;
    nerit::flow::append_utf8(unescaped_, escape->point);
    return true;
}

bool JsonReader::readNumber(Number& number) {
    skipWhiteSpace();
    const auto shape = nerit::flow::json::scan_number(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
    if (shape.length == 0) return false;
    const std::string_view text(at_, shape.length);
    at_ += shape.length;
    if (shape.integer) {
        const std::string_view digits = text.substr(shape.negative ? 1 : 0);
        std::uint64_t magnitude = 0;
        const bool fits =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec == std::errc() &&
            (!shape.negative || magnitude <= std::uint64_t{1} << 63);
        if (fits) {
            number = {shape.negative ? Number::Kind::negative : Number::Kind::nonNegative, magnitude};
            return true;
        }
    }
    number = {Number::Kind::real, 0};
    return isFiniteAsDouble(text);
}

bool JsonReader::readLiteral(std::string_view word) {
    skipWhiteSpace();
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
}

bool JsonReader::skipMemberName() {
    std::string_view name;
    return readString(name) && take(':');
}

bool JsonReader::skipValue() {
    open_.clear();
    while (true) {
        // One value, or the opening of a container that is not empty.
        Number number;
        switch (peek()) {
            case '"': {
                std::string_view text;
                if (!readString(text)) return false;
                break;
            }
            case 't':
                if (!readLiteral("true")) return false;
                break;
            case 'f':
                if (!readLiteral("false")) return false;
                break;
            case 'n':
                if (!readLiteral("null")) return false;
                break;
            case '[':
                ++at_;
                if (take(']')) break;
                open_.push_back(']');
                continue;
            case '{':
                ++at_;
                if (take('}')) break;
                if (!skipMemberName()) return false;
                open_.push_back('}');
                continue;
            default:
                if (!readNumber(number)) return false;
                break;
        }
        // After a value: close what ends here, then go on with the next one.
        while (!open_.empty() && take(open_.back())) open_.pop_back();
        if (open_.empty()) return true;
        if (!take(',')) return false;
        if (open_.back() == '}' && !skipMemberName()) return false;
    }
}

}  // namespace brackenfold::shared
