#pragma once

// The network namespace a framework works in: the one of the thread that
// made it. Its threads, its netlink sockets and the iptables commands it runs
// all enter it, so a framework made inside a namespace never touches the
// rules or the connections of another.

#include <functional>
#include <string>
#include <thread>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::netfilter_filter {

// A descriptor of the calling thread's network namespace.
paths::UniqueFd currentNetworkNamespace();

// Moves the calling thread into the namespace; false when the kernel refused.
// Async-signal-safe, so a child may call it between fork and exec.
bool enterNetworkNamespace(int namespaceFd);

// A thread that enters the namespace before it runs `body`.
std::thread threadInNamespace(int namespaceFd, std::string name, std::function<void()> body);

}  // namespace brackenfold::platform::netfilter_filter
