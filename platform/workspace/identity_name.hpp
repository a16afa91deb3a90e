#pragma once

// Identities come from the programs being watched: a sandbox or a package
// chose them. Before one becomes part of a file name it must stay one name
// in one directory.

#include <string_view>

namespace brackenfold::platform::workspace {

// False for an empty identity and for one holding "/", starting with "."
// (no "..", no hidden file), or holding NUL or another control character.
bool isUsableIdentity(std::string_view identity);

// A relative path each of whose names is usable as above: it stays below
// the directory it is taken from.
bool isPlainRelativePath(std::string_view path);

}  // namespace brackenfold::platform::workspace
