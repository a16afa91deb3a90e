#pragma once

// The serial queues of the relays: one for every TCP relay's upstream and one
// for every UDP relay's, each a thread running an io_context, created on
// first use and kept for the life of the process, so a relay's last handler
// never runs on a queue that is being torn down.

#include <asio/io_context.hpp>

namespace brackenfold::proxy {

asio::io_context& tcpRelayQueue();
asio::io_context& udpRelayQueue();

}  // namespace brackenfold::proxy
