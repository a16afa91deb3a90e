#pragma once

// Moves the flows the core retired into the history database and clears the
// database when the app asks. Every database step, opening included, runs on
// the history queue, so the publishing tick never waits for the disk and a
// clear never interleaves with a batch. A database that cannot be opened,
// that another program keeps locked past the busy timeout, or that
// disappears under the daemon, is announced once in the diagnostics log; the
// retired flows are kept meanwhile (bounded) and every later tick tries
// again. The last write before a stop is tried once, and says how many
// flows it could not write.
//
// The database and its journal live in the history directory, where only the
// daemon's own account can create a file: the shared directory around it is
// writable by the whole group, and SQLite creates and opens the journal by
// name at every write. The database is reached through the directory's open
// descriptor, so renaming the directory afterwards redirects nothing. A
// database an earlier version kept in the shared directory itself is moved
// in once.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ffi/history_store.hpp"
#include "core/ffi/nerit_core.hpp"
#include "core/ffi/records.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/paths/directory.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::filter {

class HistoryKeeper final : public std::enable_shared_from_this<HistoryKeeper> {
public:
    // As many as the core itself stages between two drains.
    static constexpr std::size_t heldLimit = nerit::NeritCore::kStagedCap;

    struct Services {
        // The shared directory, and the history directory in it.
        const shared::SharedStore& store;
        // All database work runs here, one task at a time.
        std::shared_ptr<platform::dispatch::Queue> queue;
        std::shared_ptr<shared::DiagnosticLog> diag;
        // "Now" for the database's age limit.
        std::shared_ptr<const nerit::flow::Clock> clock;
    };

    // Hold it in a shared_ptr: queued work holds it weakly.
    static std::shared_ptr<HistoryKeeper> create(Services services);

    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    // Hands `retired` (oldest first) to the history queue, which writes it
    // together with whatever it still keeps, then runs `done` there, written
    // or not. Returns at once.
    void persist(std::vector<nerit::FlowSnapshot> retired, std::function<void()> done = {});
    // The same for the last batch before a stop: whatever cannot be written
    // now (the database busy past its timeout, or not there) is counted in
    // the diagnostics log, since it ends with the process.
    void persistLast(std::vector<nerit::FlowSnapshot> retired, std::function<void()> done);
    // Deletes every row once the batches handed over before are written;
    // flows kept for want of a database go too. Returns at once.
    void clear();

    std::filesystem::path databasePath() const;
    // Where an earlier version kept the database.
    std::filesystem::path legacyDatabasePath() const;

private:
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    // The directory and the database file in it, as found at their names.
    struct PlaceIdentity {
        FileIdentity directory;
        std::optional<FileIdentity> database;
        friend bool operator==(const PlaceIdentity&, const PlaceIdentity&) = default;
    };

    explicit HistoryKeeper(Services services);

    // On the queue, like everything below.
    void record(std::vector<nerit::FlowSnapshot> retired);
    void noteBusy(bool busy);
    void countUnwritten();
    void hold(std::vector<nerit::FlowSnapshot> retired);
    // The open handle on the file that is at the path now; absent while
    // there is none to be had.
    nerit::HistoryStore* ensureStore();
    // The history directory, with the database of an earlier version moved in.
    std::optional<platform::paths::Directory> openDirectory();
    void moveLegacyDatabase(const platform::paths::Directory& directory);
    static std::optional<PlaceIdentity> identityOf(const platform::paths::Directory& directory);
    std::unique_ptr<nerit::HistoryStore> openStore(const platform::paths::Directory& directory) const;
    void clearNow();

    const Services services_;

    // Whether the queue keeps flows it could not write, so a tick without
    // new ones still has it try again.
    std::atomic<bool> keeping_ = false;

    // The queue's own.
    std::unique_ptr<nerit::HistoryStore> store_;
    std::optional<PlaceIdentity> openedPlace_;
    std::vector<nerit::FlowSnapshot> held_;
    bool degraded_ = false;
    bool busyAnnounced_ = false;
};

}  // namespace brackenfold::filter
