#pragma once

// One process as procfs shows it, held by a descriptor of its /proc/<pid>
// directory. Every later read goes through that descriptor, so it concerns
// the process that was opened even when the process id has since been given
// to another: the kernel ties the directory to the process, not to the
// number, and reads fail once that process has gone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

// The program a process runs and the file system it sees: the device and
// inode of its executable and the inode of its mount namespace. A process
// keeps its id and its start time across exec; this changes.
struct ProgramImage {
    std::uint64_t executableDevice = 0;
    std::uint64_t executableInode = 0;
    std::uint32_t mountNamespace = 0;
    friend bool operator==(const ProgramImage&, const ProgramImage&) = default;
};

class ProcessDirectory {
public:
    // Absent when no such process exists (or procfs is not there).
    static std::optional<ProcessDirectory> open(std::int32_t pid);

    std::int32_t pid() const { return pid_; }
    int descriptor() const { return directory_.get(); }

    // Clock ticks since boot at which the process started; absent once it
    // has gone.
    std::optional<std::uint64_t> startTime() const;
    // Whether a thread of the process goes on, neither ended nor ending:
    // procfs keeps showing a process whose threads have all ended until its
    // parent reaps it, and a main thread that ended before the others as a
    // zombie while they run.
    bool runsOn() const;
    // The user that owns the process's procfs entries (its effective user
    // as a rule; root for processes that made themselves undumpable).
    std::optional<std::uint32_t> ownerUid() const;
    // A whole small file below the directory, at most `limit` bytes; absent
    // when it cannot be read. Never follows a link in its last component.
    std::optional<std::string> readFile(const char* name, std::size_t limit = 65536) const;
    // The text of the link "exe"; absent for kernel threads and gone processes.
    std::optional<std::string> executableLink() const;
    // The file the process runs, opened for reading, whatever has become of
    // its path since.
    paths::UniqueFd openExecutable() const;
    // Absent for kernel threads and gone processes. For a file on a FUSE
    // mount that root may not look at, the mount's device and the file's
    // node id there stand for its device and inode.
    std::optional<ProgramImage> programImage() const;

private:
    ProcessDirectory(std::int32_t pid, paths::UniqueFd directory) : pid_(pid), directory_(std::move(directory)) {}

    std::int32_t pid_;
    paths::UniqueFd directory_;
};

// Field 22 of /proc/<pid>/stat. The second field, the command name in
// parentheses, may itself hold spaces and parentheses.
std::optional<std::uint64_t> parseStartTime(std::string_view statText);
// From the stat file of one thread: false for a thread that has ended (a
// zombie, dead) or is ending (the kernel has marked it exiting, as it does
// first of all), and for text that cannot be read.
bool parseThreadRunsOn(std::string_view statText);

}  // namespace brackenfold::platform::linux_code_identity
