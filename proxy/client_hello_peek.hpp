#pragma once

// Holds the first bytes a browser sends on a TCP connection until the server
// name in its ClientHello is known, however the program cuts the hello into
// writes and TLS records: nothing of it may reach the server before the name
// is judged. Every chunk is parsed before any cap is applied, so a whole
// ClientHello that arrives together with early data in one large chunk is
// still judged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/packet/client_hello.hpp"

namespace brackenfold::proxy {

class ClientHelloPeek {
public:
    // The largest ClientHello read, in records of at least 1 KB with their
    // headers: once this much is held, the parser can no longer be waiting
    // for a hello it can read.
    static constexpr std::size_t giveUpBytes = 4 + nerit::packet::max_spread_client_hello + 5 * 64;

    // The server name, once, with the chunk that completes the ClientHello;
    // nothing while it is incomplete and for every chunk after the question
    // was settled (name found, no TLS, no name, unreadable or given up).
    std::optional<std::string> take(std::span<const std::uint8_t> chunk);
    bool decided() const { return decided_; }
    // Settled on TLS records whose ClientHello cannot be read (the cap
    // reached included): the flow is to be refused, not relayed.
    bool unreadable() const { return unreadable_; }
    // Whether bytes are held, waiting for the question to be settled.
    bool holding() const { return !held_.empty(); }
    // Once settled: everything the browser sent until then, once.
    std::vector<std::uint8_t> release();

private:
    void settle(bool unreadable);

    std::vector<std::uint8_t> held_;
    bool decided_ = false;
    bool unreadable_ = false;
};

}  // namespace brackenfold::proxy
