#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerit::rules {

// The root a SignatureFamily rule for this signing identifier would carry:
// the catalogued application it belongs to, else the identifier itself, and
// nothing when that root is too short to name a family safely (a rule on it
// would cover a whole vendor namespace).
std::optional<std::string> family_root(std::string_view signing_id);

}  // namespace nerit::rules
