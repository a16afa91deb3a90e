#pragma once

#include <string>
#include <vector>

namespace brackenfold::app {

// "a", "a and b", "a, b, and c"; empty for none.
std::string englishList(const std::vector<std::string>& items);

}  // namespace brackenfold::app
