/*
 * Shares out judging between users by pairing a line of packets per user with a rotation of users.
 * A user stands in `turns_` once while its line in `lines_` has packets and has no entry in either
 * otherwise; `size_` is the sum of the lines. Nothing here locks, so calls must not overlap.
 */
#include "platform/netfilter_filter/user_turns.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace brackenfold::platform::netfilter_filter {

namespace {

// 4294967296, one past the largest 32-bit id, so it equals no real user's key.
constexpr std::uint64_t withoutUser = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;

}  // namespace

std::optional<PacketTicket> UserTurns::add(Waiting waiting) {
    const User user = waiting.packet.uid ? User{*waiting.packet.uid} : withoutUser;
    std::optional<PacketTicket> turnedAway;
    if (size_ >= capacity_) {
        const auto longest = std::max_element(lines_.begin(), lines_.end(), [](const auto& left, const auto& right) {
            return left.second.size() < right.second.size();
        });
        const auto own = lines_.find(user);
        const std::size_t ownLength = own == lines_.end() ? 0 : own->second.size();
        // With lines of 3 and 1, the second user's next packet gives 1 + 1 < 3 and takes a place.
        // Passing this test means the longest line has at least two packets, so the pop below
        // cannot empty it.
        if (longest == lines_.end() || ownLength + 1 >= longest->second.size()) return waiting.ticket;
        // The longest line keeps its turn: it still has packets waiting.
        turnedAway = longest->second.back().ticket;
        longest->second.pop_back();
        --size_;
    }
    auto& line = lines_[user];
    if (line.empty()) turns_.push_back(user);
    line.push_back(std::move(waiting));
    ++size_;
    return turnedAway;
}

std::optional<UserTurns::Waiting> UserTurns::next() {
    if (turns_.empty()) return std::nullopt;
    const User user = turns_.front();
    turns_.pop_front();
    auto line = lines_.find(user);
    Waiting first = std::move(line->second.front());
    line->second.pop_front();
    --size_;
    if (line->second.empty()) {
        // Erased, so the user's next packet finds an empty line and joins the rotation again at
        // the back.
        lines_.erase(line);
    } else {
        turns_.push_back(user);
    }
    return first;
}

std::vector<PacketTicket> UserTurns::takeAll() {
    std::vector<PacketTicket> all;
    all.reserve(size_);
    while (auto waiting = next()) all.push_back(waiting->ticket);
    return all;
}

}  // namespace brackenfold::platform::netfilter_filter
