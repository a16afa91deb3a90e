#pragma once

// What tells, without reading them, that the rules files are as they were
// when last read: for the shared file and the mirror, which file sits at the
// name, its size and when it last changed. A post of the rules-changed
// notification that finds the same stamp has nothing new to read, however
// large the document. A file changed within the last second could change
// again within the same tick of the file system's clock and keep its times,
// so while it is that young it gives no stamp and is read every time.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string_view>

#include "platform/paths/shared_location.hpp"

namespace brackenfold::filter {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::timespec modified{};
    std::timespec changed{};
    friend bool operator==(const FileStamp& a, const FileStamp& b);
};

struct RulesStamp {
    // Absent: nothing at the name.
    std::optional<FileStamp> shared;
    std::optional<FileStamp> mirror;
    friend bool operator==(const RulesStamp&, const RulesStamp&) = default;
};

// Absent while either file is too young to tell a later change by its stamp.
std::optional<RulesStamp> settledRulesStamp(const platform::paths::SharedLocation& location, std::string_view name);

}  // namespace brackenfold::filter
