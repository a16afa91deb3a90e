/*
 * Creates a fresh directory with mkdtemp, describes a SharedLocation inside it that uses the
 * process's effective group, and deletes the whole tree on destruction.
 */
#include "platform/paths/temporary_location.hpp"

#include <grp.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace brackenfold::platform::paths {

std::string effectiveGroupName() {
    std::vector<char> buffer(16 * 1024);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(::getegid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        // A group id without a readable entry is given as its number in text, for example "1000".
        return std::to_string(::getegid());
    }
    return found->gr_name;
}

TemporaryLocation::TemporaryLocation() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brackenfold-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root_ = pattern;
    location_ = SharedLocation{
        .directory = root_ / "shared",
        .groupName = effectiveGroupName(),
        .appGroupContainer = root_ / "container",
    };
}

TemporaryLocation::~TemporaryLocation() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace brackenfold::platform::paths
