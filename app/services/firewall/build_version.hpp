#pragma once

// Which of two build versions of a service is newer, compared as people read
// them: runs of digits by their numeric value, everything else character by
// character, so 1.10 is newer than 1.9 and 10 newer than 9.

#include <compare>
#include <string_view>

namespace brackenfold::app {

std::strong_ordering compareBuildVersions(std::string_view a, std::string_view b);

}  // namespace brackenfold::app
