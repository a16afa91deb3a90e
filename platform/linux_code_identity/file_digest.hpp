#pragma once

#include <optional>
#include <string>

namespace brackenfold::platform::linux_code_identity {

// The lower-case hexadecimal MD5 of everything `fd` reads from its current
// offset on, as dpkg records it; absent when reading fails.
std::optional<std::string> md5HexOf(int fd);

}  // namespace brackenfold::platform::linux_code_identity
