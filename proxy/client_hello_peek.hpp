#pragma once

// Looks for the server name in the first bytes a browser sends on a TCP
// connection, in a ClientHello that may span several TLS records. The bytes are forwarded as they come; this keeps a copy only
// until the question is settled. Every chunk is parsed before any cap is
// applied, so a whole ClientHello that arrives together with early data in
// one large chunk is still judged.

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
    // for the hello to complete.
    static constexpr std::size_t giveUpBytes = 4 + nerit::packet::max_spread_client_hello + 5 * 64;

    // The server name, once, with the chunk that completes the ClientHello;
    // nothing while it is incomplete and for every chunk after the question
    // was settled (name found, no TLS, no name, or given up).
    std::optional<std::string> take(std::span<const std::uint8_t> chunk);
    bool decided() const { return decided_; }

private:
    void settle();

    std::vector<std::uint8_t> held_;
    bool decided_ = false;
};

}  // namespace brackenfold::proxy
