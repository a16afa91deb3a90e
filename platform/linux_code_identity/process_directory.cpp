#include "platform/linux_code_identity/process_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "platform/linux_code_identity/user_mounted_executable.hpp"

namespace brackenfold::platform::linux_code_identity {

std::optional<ProcessDirectory> ProcessDirectory::open(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string path = "/proc/" + std::to_string(pid);
    paths::UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!directory) return std::nullopt;
    return ProcessDirectory(pid, std::move(directory));
}

std::optional<std::uint64_t> ProcessDirectory::startTime() const {
    const auto stat = readFile("stat", 4096);
    if (!stat) return std::nullopt;
    return parseStartTime(*stat);
}

bool ProcessDirectory::runsOn() const {
    // The main thread, as a rule, answers at once; its stat is the process's.
    if (const auto stat = readFile("stat", 4096); stat && parseThreadRunsOn(*stat)) return true;
    const int tasks = ::openat(directory_.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (tasks < 0) return false;
    DIR* listing = ::fdopendir(tasks);
    if (listing == nullptr) {
        ::close(tasks);
        return false;
    }
    bool runs = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const std::string name = std::string(entry->d_name) + "/stat";
        paths::UniqueFd file(::openat(tasks, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        std::array<char, 4096> text{};
        const ssize_t length = file ? ::read(file.get(), text.data(), text.size()) : -1;
        if (length > 0 && parseThreadRunsOn(std::string_view(text.data(), static_cast<std::size_t>(length)))) {
            runs = true;
            break;
        }
    }
    ::closedir(listing);
    return runs;
}

std::optional<std::uint32_t> ProcessDirectory::ownerUid() const {
    struct stat status {};
    if (::fstat(directory_.get(), &status) != 0) return std::nullopt;
    return status.st_uid;
}

std::optional<std::string> ProcessDirectory::readFile(const char* name, std::size_t limit) const {
    // Non-blocking: a file below a sandbox's root could be a FIFO.
    paths::UniqueFd file(::openat(directory_.get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file) return std::nullopt;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string text;
    std::array<char, 4096> buffer{};
    while (text.size() < limit) {
        const ssize_t got = ::read(file.get(), buffer.data(), std::min(buffer.size(), limit - text.size()));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<std::string> ProcessDirectory::executableLink() const {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlinkat(directory_.get(), "exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

paths::UniqueFd ProcessDirectory::openExecutable() const {
    return paths::UniqueFd(::openat(directory_.get(), "exe", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

std::optional<ProgramImage> ProcessDirectory::programImage() const {
    // What the kernel already knows of the file, without asking its file
    // system: a user's own file system (FUSE, or an overlay over one) could
    // hold the question for ever, and with it whoever asked.
    struct stat mountNamespace {};
    if (::fstatat(directory_.get(), "ns/mnt", &mountNamespace, 0) != 0) return std::nullopt;
    ProgramImage image{.mountNamespace = static_cast<std::uint32_t>(mountNamespace.st_ino)};
    struct statx executable {};
    if (::statx(directory_.get(), "exe", AT_STATX_DONT_SYNC, STATX_INO, &executable) == 0) {
        image.executableDevice = makedev(executable.stx_dev_major, executable.stx_dev_minor);
        image.executableInode = executable.stx_ino;
        return image;
    }
    // Root is refused a file on a user's FUSE mount; the kernel still knows
    // which file it is. Told apart by its node id on the mount, a program
    // there that replaced another by exec is another program here too.
    if (errno != EACCES) return std::nullopt;
    const auto file = userMountedExecutable(*this);
    if (!file) return std::nullopt;
    image.executableDevice = file->device;
    image.executableInode = file->node;
    return image;
}

namespace {

// Field `number` (counted from 1) of a stat text, from the third on: the
// ones after the command name.
std::optional<std::string_view> statField(std::string_view statText, int number) {
    const auto commandEnd = statText.rfind(')');
    if (commandEnd == std::string_view::npos) return std::nullopt;
    std::string_view rest = statText.substr(commandEnd + 1);
    int field = 2;
    while (!rest.empty()) {
        const auto begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) break;
        rest.remove_prefix(begin);
        const auto end = std::min(rest.find(' '), rest.size());
        if (++field == number) return rest.substr(0, end);
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> numericStatField(std::string_view statText, int number) {
    const auto field = statField(statText, number);
    if (!field) return std::nullopt;
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (error != std::errc{} || last != field->data() + field->size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> parseStartTime(std::string_view statText) { return numericStatField(statText, 22); }

bool parseThreadRunsOn(std::string_view statText) {
    constexpr int stateField = 3;
    constexpr int flagsField = 9;
    // The kernel's mark of a thread on its way out (PF_EXITING).
    constexpr std::uint64_t exiting = 0x4;
    const auto state = statField(statText, stateField);
    const auto flags = numericStatField(statText, flagsField);
    if (!state || state->size() != 1 || !flags) return false;
    const bool ended = *state == "Z" || *state == "X" || *state == "x";
    return !ended && (*flags & exiting) == 0;
}

}  // namespace brackenfold::platform::linux_code_identity
