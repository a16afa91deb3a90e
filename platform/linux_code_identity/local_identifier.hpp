#pragma once

// The identifier of a program that no package and no sandbox names, made
// from the path of its executable, so that each such program is one
// program of its own to the rules, the monitor and the review queue.

#include <string>
#include <string_view>

namespace brackenfold::platform::linux_code_identity {

// "local.<directory>.<file>" for the absolute path "<directory>/<file>",
// each part escaped so that it holds no ".", no white space, nothing
// invisible and nothing that is not UTF-8: such bytes, and "%" itself, are
// written "%" and two upper-case hexadecimal digits. Always three
// components, so no identifier ever extends another at a component
// boundary (a family rule for one program never covers a second), two paths
// never share an identifier, and the last component, which names the
// process, is the file's name. The directory keeps its "/", which no
// sandbox's application id may hold, so no sandbox can claim one of these.
std::string localIdentifier(std::string_view executablePath);

}  // namespace brackenfold::platform::linux_code_identity
