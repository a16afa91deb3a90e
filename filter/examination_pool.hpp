#pragma once

// The examinations of the processes behind new flows, side by side on a few
// threads of their own. Reading a process's files can block for as long as
// the file system it runs from likes (a user's own FUSE file system can
// hold a request for ever), so a stalled examination holds only its thread,
// and one user's examinations take at most a few threads at once: a user
// whose files stall, or who keeps the examinations busy, delays their own
// flows and nobody else's. A user's further examinations wait, a bounded
// number of them, and users with waiting work take turns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::filter {

class ExaminationPool {
public:
    struct Limits {
        unsigned threads = 8;
        // Below `threads`, so that no user's stalls take every thread.
        unsigned perUser = 2;
        std::size_t waitingPerUser = 256;
    };
    // The user a flow's socket belongs to; absent when it is not known,
    // which counts as one more user.
    using User = std::optional<std::uint32_t>;

    ExaminationPool(platform::dispatch::Dispatcher& dispatcher, const std::string& label, Limits limits);

    // False when `user` already has `waitingPerUser` examinations waiting:
    // then `task` does not run.
    bool submit(User user, platform::dispatch::Task task);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace brackenfold::filter
