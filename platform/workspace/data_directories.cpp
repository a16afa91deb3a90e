/*
 * Works out where shared data lives from the environment and reads files found there under strict
 * limits. The directory list keeps search order, so callers that take the first hit prefer the
 * user's own files.
 */
#include "platform/workspace/data_directories.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace brackenfold::platform::workspace {
namespace {

// Splits at colons and keeps order: "/a::b:/c" gives /a and /c, since empty and relative items are
// not absolute.
void appendAbsolute(std::vector<std::filesystem::path>& directories, std::string_view list) {
    while (!list.empty()) {
        const auto end = std::min(list.find(':'), list.size());
        const std::filesystem::path directory(list.substr(0, end));
        // Clamped because the last item has no colon after it, and end + 1 would pass the end of
        // the list.
        list.remove_prefix(std::min(end + 1, list.size()));
        if (directory.is_absolute()) directories.push_back(directory);
    }
}

// Unset and empty variables both come back empty, so callers use one test for their defaults.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::vector<std::filesystem::path> xdgDataDirectories() {
    std::vector<std::filesystem::path> directories;
    if (const auto home = environment("XDG_DATA_HOME"); !home.empty()) {
        // This variable names a single directory, so anything from the first colon on is cut off.
        appendAbsolute(directories, home.substr(0, home.find(':')));
    } else if (const auto user = environment("HOME"); !user.empty()) {
        appendAbsolute(directories, (std::filesystem::path(user) / ".local/share").string());
    }
    const auto system = environment("XDG_DATA_DIRS");
    appendAbsolute(directories, system.empty() ? "/usr/local/share:/usr/share" : system);
    return directories;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
    // O_NONBLOCK lets the open of a FIFO return without a writer; O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    // Checks the open descriptor and not the path, so the file measured is the one read even if
    // the path is replaced meanwhile. A size equal to the limit is accepted.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= limit) {
        std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        // One read may return less than asked for, so it repeats until the measured size is
        // filled. Bytes added to the file later are not read.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        // A file that shrank while it was read is taken as far as it went.
        bytes.resize(done);
        text = std::move(bytes);
    }
    ::close(fd);
    // An empty file gives an empty string; only a refusal or a failed open gives nullopt.
    return text;
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace brackenfold::platform::workspace
