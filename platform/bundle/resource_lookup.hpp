#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brackenfold::platform::bundle {

// The first root under which `subdirectory`/`name`.`extension` is a regular
// file. Names are single path components; anything else finds nothing, so a
// resource name can never reach outside the roots.
std::optional<std::filesystem::path> findResource(const std::vector<std::filesystem::path>& roots,
                                                  std::string_view name, std::string_view extension,
                                                  std::string_view subdirectory);

}  // namespace brackenfold::platform::bundle
