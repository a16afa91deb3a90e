#pragma once

// Where the desktop keeps applications and icons: the XDG base directories
// for data, the user's own first.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brackenfold::platform::workspace {

// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share). Relative entries are ignored, as the
// base directory rules require.
std::vector<std::filesystem::path> xdgDataDirectories();

// The whole of a regular file of at most `limit` bytes. A FIFO or device is
// refused without blocking on it, and a larger file is refused rather than
// read into memory: these files are named by other programs' packages.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

// Whether `path` is a regular file (following links, as a desktop does).
bool isRegularFile(const std::filesystem::path& path);

}  // namespace brackenfold::platform::workspace
