#pragma once

// Keeps an index of the package database current on a thread of its own,
// so the verdict path never reads the file lists: the index is filled when
// the keeper starts, and the database is looked at again every few seconds
// and the index refreshed when a package was installed, upgraded or
// removed. The kernel names the lists written since (inotify on the list
// directory), so a refresh reads those alone; when it cannot tell (no
// watch, lost events) the refresh looks at every list's state instead.
//
// An answer from an index older than the database could name a newly
// installed program as nobody's, and identities are remembered per process
// for as long as the process runs, so `current` never hands out a stale
// index: until one of the present state is ready it waits for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux_code_identity/package_index.hpp"
#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {

class PackageIndexKeeper {
public:
    // Starts building at once.
    explicit PackageIndexKeeper(PackageDatabase database,
                                std::chrono::milliseconds lookInterval = std::chrono::seconds(2));
    // Stops the thread; no call of `current` may still run.
    ~PackageIndexKeeper();
    PackageIndexKeeper(const PackageIndexKeeper&) = delete;
    PackageIndexKeeper& operator=(const PackageIndexKeeper&) = delete;

    // The index, no older than the database as it was when called: at once
    // when the database has not changed since the last refresh, otherwise
    // after a refresh begun after this call. Safe from any thread.
    const PackageIndex& current();

private:
    void keep();
    // Brings the index up to date with the database.
    void look();
    // The packages whose lists were written or removed since the last call;
    // absent when that cannot be told.
    std::optional<std::vector<std::string>> writtenLists();

    const PackageDatabase database_;
    const std::chrono::milliseconds lookInterval_;

    PackageIndex index_;
    // Only the keeper's thread uses it.
    paths::UniqueFd watch_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Refreshes asked for by `current`, and the last one the thread has
    // served: a request is served by a look at the database begun after it.
    std::uint64_t requested_ = 0;
    std::uint64_t served_ = 0;
    bool filled_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brackenfold::platform::linux_code_identity
