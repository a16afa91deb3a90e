#pragma once

// The operating system the app runs on, as the launch record names it.

#include <string>
#include <string_view>

namespace brackenfold::app {

// "<PRETTY_NAME of os-release>, kernel <release>"; "Linux" stands in for a
// distribution that names itself nowhere.
std::string describeSystem(std::string_view osRelease, std::string_view kernelRelease);

// The same for this machine, from /etc/os-release (else /usr/lib/os-release)
// and uname.
std::string currentSystemVersion();

}  // namespace brackenfold::app
