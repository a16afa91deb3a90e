/*
 * Converts and compares text byte by byte with plain letter ranges, so the result does not depend
 * on the locale and the bytes of multi-byte UTF-8 characters stay as they are.
 */
#include "core/catalog/ascii_case.hpp"

#include <algorithm>

namespace nerit::catalog {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string to_lower_ascii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

std::string to_upper_ascii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Passing both ends makes texts of different length unequal and keeps a shorter b from being
    // read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace nerit::catalog
