#include "core/capture/procfs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>
#include <string_view>

namespace nerit::capture {
namespace {

// Linux paths are at most 4095 bytes; a link that fills the buffer may have
// been cut short.
constexpr std::size_t link_buffer = 4096;

struct DirectoryClose {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

std::optional<std::string> read_link(const std::string& path) {
    std::array<char, link_buffer> buffer{};
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The inode of a descriptor link "socket:[12345]".
std::optional<std::uint64_t> socket_inode(std::string_view link) {
    constexpr std::string_view prefix = "socket:[";
    if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
    return parse_number<std::uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
}

}  // namespace

std::optional<std::string> ProcfsProcessPaths::executable_path(std::int32_t pid) {
    auto path = read_link(root_ + "/" + std::to_string(pid) + "/exe");
    // The kernel marks an executable that was replaced or removed while the
    // process ran (a package upgrade does this) with this suffix; the
    // program is still the one at that path, under that name.
    constexpr std::string_view deleted = " (deleted)";
    if (path && path->ends_with(deleted) && path->size() > deleted.size()) path->resize(path->size() - deleted.size());
    return path;
}

std::optional<std::string> read_process_comm(const std::string& root, std::int32_t pid) {
    const std::string path = root + "/" + std::to_string(pid) + "/comm";
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    std::array<char, 64> buffer{};
    const ssize_t length = read(descriptor, buffer.data(), buffer.size());
    close(descriptor);
    if (length < 0) return std::nullopt;
    std::string_view comm(buffer.data(), static_cast<std::size_t>(length));
    if (comm.ends_with('\n')) comm.remove_suffix(1);
    return std::string(comm);
}

std::unordered_map<std::uint64_t, std::int32_t> scan_socket_inodes(const std::string& root) {
    std::unordered_map<std::uint64_t, std::int32_t> owners;
    const Directory processes(opendir(root.c_str()));
    if (!processes) return owners;
    while (const dirent* process = readdir(processes.get())) {
        const auto pid = parse_number<std::int32_t>(process->d_name);
        if (!pid) continue;
        const std::string fd_directory = root + "/" + process->d_name + "/fd";
        // The process may have exited since it was listed.
        const Directory descriptors(opendir(fd_directory.c_str()));
        if (!descriptors) continue;
        while (const dirent* descriptor = readdir(descriptors.get())) {
            if (descriptor->d_name[0] == '.') continue;
            const auto link = read_link(fd_directory + "/" + descriptor->d_name);
            const auto inode = link ? socket_inode(*link) : std::nullopt;
            if (inode) owners.try_emplace(*inode, *pid);
        }
    }
    return owners;
}

}  // namespace nerit::capture
