#pragma once

// What procfs says about processes: the Linux answer to "which program is
// this process" and "which process holds this socket".

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/capture/proc_resolver.hpp"

namespace nerit::capture {

// The executable of a process, from the link <root>/<pid>/exe, without the
// kernel's " (deleted)" mark.
class ProcfsProcessPaths final : public ProcessPaths {
public:
    explicit ProcfsProcessPaths(std::string root = "/proc") : root_(std::move(root)) {}
    std::optional<std::string> executable_path(std::int32_t pid) override;

private:
    std::string root_;
};

// The kernel's short name of a process (<root>/<pid>/comm, without its line end).
std::optional<std::string> read_process_comm(const std::string& root, std::int32_t pid);

// Every socket inode held open by a process, with the first process found
// holding it, from the links <root>/<pid>/fd/<n> that read "socket:[inode]".
std::unordered_map<std::uint64_t, std::int32_t> scan_socket_inodes(const std::string& root);

}  // namespace nerit::capture
