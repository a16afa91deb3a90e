#pragma once

#include <string>
#include <string_view>

namespace brackenfold::shared {

// The message as one line: split at every Unicode white-space character (line
// breaks, tabs and the no-break space among them), empty pieces dropped, the
// pieces joined with one space. Bytes that are not valid UTF-8 become U+FFFD,
// so one odd process name cannot make a whole log file unreadable.
std::string foldMessage(std::string_view message);

}  // namespace brackenfold::shared
