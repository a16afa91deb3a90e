#pragma once

// Counts in sentences. Every screen that puts a number before a noun, or a
// verb after one, asks here, so no sentence says "1 apps" or "1 rule saved
// — they apply". English has two forms: one for exactly one, the other for
// every other count, 0 and negatives included.

#include <cstdint>
#include <string>
#include <string_view>

namespace brackenfold::app {

// `one` for a count of exactly one, `many` for any other count. Also for
// the verbs and pronouns that follow a counted noun ("is"/"are").
std::string_view agreeing(std::int64_t count, std::string_view one, std::string_view many);

// The count in plain decimal digits, a space and the noun that agrees:
// "1 app", "0 apps", "12345 connections".
std::string counted(std::int64_t count, std::string_view one, std::string_view many);

}  // namespace brackenfold::app
