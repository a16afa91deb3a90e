/*
 * Gathers chunks in one buffer and parses that buffer from its start each time, until the parser's
 * status settles the question. The chunk that settles it is already in the buffer, so release()
 * includes it. Later chunks are not stored, and passing them on is the caller's part.
 */
#include "proxy/client_hello_peek.hpp"

#include <utility>

namespace brackenfold::proxy {

using Status = nerit::packet::SpreadHello::Status;

std::optional<std::string> ClientHelloPeek::take(std::span<const std::uint8_t> chunk) {
    if (decided_) return std::nullopt;
    held_.insert(held_.end(), chunk.begin(), chunk.end());
    auto hello = nerit::packet::read_spread_client_hello(held_);
    switch (hello.status) {
        case Status::named: settle(false); return std::move(hello.name);
        case Status::incomplete:
            // Counts raw bytes held, record headers included, not the length of the message
            // inside.
            if (held_.size() >= giveUpBytes) settle(true);
            return std::nullopt;
        case Status::nameless:
        case Status::not_tls: settle(false); return std::nullopt;
        case Status::unreadable: settle(true); return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> ClientHelloPeek::release() {
    // Handed on whole: a moved-from buffer keeps no capacity for as long as
    // the flow lasts.
    return std::exchange(held_, {});
}

void ClientHelloPeek::settle(bool unreadable) {
    decided_ = true;
    unreadable_ = unreadable;
}

}  // namespace brackenfold::proxy
