#pragma once

// The MD5 digests of executables, by the state of their file: device, inode,
// size, modification and change time. Whatever changes the file's contents
// changes one of them, so a digest stays true for as long as its file state
// lasts: across every install, upgrade or removal of other packages, and,
// kept in a file of this daemon's own, across restarts. A large program is
// digested once, on a thread of its own, never while a connection waits.
//
// The file lies in a directory only this process's user may enter (root's
// own for the daemon); it is read only when it and the directory are that
// user's alone, reached without following a link, and only when every line
// is well formed. Anything else is no digest at all: the programs are read
// again.

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    friend auto operator<=>(const FileState&, const FileState&) = default;
};

FileState stateOf(const struct stat& file);

class ExecutableDigests {
public:
    // Digests kept at most; the oldest go first.
    static constexpr std::size_t capacity = 4096;
    static constexpr const char* fileName = "executable-digests";

    // With `directory`, digests are read from and written to a file there;
    // the directory is made (mode 0700) when missing.
    explicit ExecutableDigests(std::optional<std::filesystem::path> directory);
    ~ExecutableDigests();
    ExecutableDigests(const ExecutableDigests&) = delete;
    ExecutableDigests& operator=(const ExecutableDigests&) = delete;

    std::optional<std::string> find(const FileState& state) const;
    // Reads all of `file` now; the digest is kept under `state`.
    std::optional<std::string> digestNow(const FileState& state, int file);
    // Reads `file` on the digests' own thread; once done, find answers.
    void digestLater(const FileState& state, paths::UniqueFd file);
    // Returns once every digest asked for is kept and written.
    void settle();

private:
    struct Job {
        FileState state;
        paths::UniqueFd file;
    };

    void work();
    // With the lock held.
    void keep(const FileState& state, std::string digest);
    void load();
    void save(const std::vector<std::pair<FileState, std::string>>& entries) const;
    paths::UniqueFd openDirectory() const;

    const std::optional<std::filesystem::path> directory_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<FileState, std::string> digests_;
    std::deque<FileState> order_;
    std::deque<Job> jobs_;
    bool unsaved_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace brackenfold::platform::linux_code_identity
