#pragma once

// How long a connection whose process cannot be read is held back. Its
// first packet is dropped unjudged so that its program's retry is judged
// anew, by when the process can most likely be read; but a process may stay
// unreadable for as long as it runs. A retry of the same connection (the
// same addresses, ports and protocol) that comes once the first was held
// back `bound` ago is judged on what is known instead, so that no program is
// kept off the network for ever by a process the daemon cannot read.
//
// Each user's connections are remembered apart, a bounded number each: a
// user who makes many such connections forgets only their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/netfilter_filter/connection_key.hpp"

namespace brackenfold::platform::netfilter_filter {

class HoldBackBound {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit HoldBackBound(std::chrono::milliseconds bound, std::size_t perUser = 1024)
        : bound_(bound), perUser_(perUser) {}

    // True: hold the connection back now. False once it was first held back
    // `bound` ago or longer; it is forgotten then, and judged. `user` is the
    // sending socket's, absent when the queue did not say.
    bool holdAgain(const ConnectionKey& key, std::optional<std::uint32_t> user, Instant now);

private:
    struct Held {
        std::unordered_map<ConnectionKey, Instant, ConnectionKeyHash> since;
        // Oldest first; an entry whose connection was forgotten meanwhile,
        // or held back anew, is passed over.
        std::deque<std::pair<ConnectionKey, Instant>> order;
    };

    void forgetOld(Held& held, Instant now) const;

    const std::chrono::milliseconds bound_;
    const std::size_t perUser_;
    std::mutex mutex_;
    // By user; the key past the last user id for packets with none.
    std::unordered_map<std::uint64_t, Held> users_;
};

}  // namespace brackenfold::platform::netfilter_filter
