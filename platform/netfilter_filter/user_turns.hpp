#pragma once

// The first packets a queue's thread has read and not yet judged, in a line
// for each user. The thread judges them in turns, one packet of each user
// with packets waiting, so a user whose programs open connections faster
// than the daemon can judge them waits behind its own packets alone, and
// another user's connection is judged next. The thread reads the queue
// before each packet it judges, so the kernel's queue, which every user's
// first packets wait in, never fills behind a slow one.
//
// The lines hold at most `capacity` packets together. When they are full, a
// packet of the user with the longest line is turned away; a packet of any
// other user takes the place of the last in that longest line, which is
// turned away instead. A turned-away packet is dropped unjudged and its
// program retries. One user alone may use every place, so an ordinary burst
// of connections waits rather than being retried.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/netfilter_filter/queued_packet.hpp"

namespace brackenfold::platform::netfilter_filter {

class UserTurns {
public:
    struct Waiting {
        PacketTicket ticket;
        QueuedPacket packet;
    };

    explicit UserTurns(std::size_t capacity) : capacity_(capacity) {}

    // The packet turned away to make room, if one was: `waiting` itself or
    // the last of the longest line.
    std::optional<PacketTicket> add(Waiting waiting);
    // The next user's first packet.
    std::optional<Waiting> next();
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Every waiting packet, for a stop: none waits afterwards.
    std::vector<PacketTicket> takeAll();

private:
    // The sending socket's user; the key past the last user id for packets
    // with none (inbound, forwarded, or the kernel's own).
    using User = std::uint64_t;

    const std::size_t capacity_;
    std::size_t size_ = 0;
    std::unordered_map<User, std::deque<Waiting>> lines_;
    // Users with packets waiting, whose turn comes in this order.
    std::deque<User> turns_;
};

}  // namespace brackenfold::platform::netfilter_filter
