#pragma once

// What conntrack tells about the connections the daemon let through: their
// byte counters, and their end (a TCP connection that both sides closed or
// reset, or any connection conntrack forgets).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/netfilter_filter/connection_key.hpp"

struct mnl_socket;
struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

// Bytes in each direction; zero unless accounting is on.
struct ConnectionCounters {
    std::uint64_t originalBytes = 0;
    std::uint64_t replyBytes = 0;
    friend bool operator==(const ConnectionCounters&, const ConnectionCounters&) = default;
};

struct ConnectionEvent {
    enum class Kind : std::uint8_t {
        // Both sides have finished (TCP in TIME_WAIT or CLOSE): no more data.
        finished,
        // Conntrack forgot the connection; its final counters come along.
        destroyed,
    };
    Kind kind = Kind::destroyed;
    ConnectionKey key;
    std::optional<ConnectionCounters> counters;
};

// One event message; absent for events of neither kind (an update of a
// connection that is still open).
std::optional<ConnectionEvent> parseConnectionEvent(const nlmsghdr* message);
// The connection and its counters in a conntrack message (of a dump or a
// query).
std::optional<std::pair<ConnectionKey, ConnectionCounters>> countersOf(const nlmsghdr* message);

class ConntrackMonitor {
public:
    // Event and query sockets in the calling thread's network namespace; on
    // failure a sentence for the user.
    static std::variant<std::unique_ptr<ConntrackMonitor>, std::string> open();
    ~ConntrackMonitor();
    ConntrackMonitor(const ConntrackMonitor&) = delete;
    ConntrackMonitor& operator=(const ConntrackMonitor&) = delete;

    int eventDescriptor() const;

    enum class ReadResult : std::uint8_t { read, nothing, overrun, failed };
    // One read of events without waiting. `overrun`: events were lost, and
    // only a dump tells which connections are still there.
    ReadResult readEvents(const std::function<void(const ConnectionEvent&)>& onEvent);
    // Every connection of the table; false when the dump failed.
    bool dump(const std::function<void(const ConnectionKey&, const ConnectionCounters&)>& onConnection);
    std::optional<ConnectionCounters> counters(const ConnectionKey& key);

private:
    ConntrackMonitor(mnl_socket* events, mnl_socket* queries) : events_(events), queries_(queries) {}
    bool request(nlmsghdr* message, const std::function<void(const nlmsghdr*)>& onReply);

    mnl_socket* events_;
    mnl_socket* queries_;
    std::uint32_t sequence_ = 0;
};

// Conntrack counts bytes only while accounting is on, and only for
// connections that began after it was turned on. Turns it on in the calling
// thread's namespace and gives what it was, to be put back at the end.
std::optional<bool> enableAccounting();
void restoreAccounting(bool enabled);

}  // namespace brackenfold::platform::netfilter_filter
