#pragma once

// What conntrack tells about the connections the daemon let through: their
// byte counters, and their end (a TCP connection that either side began to
// close or reset, or any other connection conntrack forgets).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/netfilter_filter/connection_key.hpp"

struct mnl_socket;
struct nlmsghdr;

namespace brackenfold::platform::netfilter_filter {

// Whole packets and their bytes, headers included, in each direction; zero
// unless accounting is on.
struct ConnectionCounters {
    std::uint64_t originalBytes = 0;
    std::uint64_t replyBytes = 0;
    std::uint64_t originalPackets = 0;
    std::uint64_t replyPackets = 0;
    friend bool operator==(const ConnectionCounters&, const ConnectionCounters&) = default;
};

struct ConnectionEvent {
    enum class Kind : std::uint8_t {
        // A TCP connection left ESTABLISHED through a FIN or a reset: for a
        // program it is closed, though conntrack keeps it for minutes more.
        finished,
        // Conntrack forgot a connection that had not finished; its final
        // counters come along.
        destroyed,
    };
    Kind kind = Kind::destroyed;
    ConnectionKey key;
    std::optional<ConnectionCounters> counters;
};

// One event message; absent for events of neither kind: an update of a
// connection that is still open, and the end of a TCP connection that had
// already finished (its tuple may already belong to a new connection).
std::optional<ConnectionEvent> parseConnectionEvent(const nlmsghdr* message);

// A connection as a dump or a query shows it.
struct ConnectionState {
    ConnectionKey key;
    ConnectionCounters counters;
    // A TCP connection that has finished, as for ConnectionEvent::Kind::finished.
    bool finished = false;
};
std::optional<ConnectionState> connectionStateOf(const nlmsghdr* message);

class ConntrackMonitor {
public:
    // Event and query sockets in the calling thread's network namespace; on
    // failure a sentence for the user.
    static std::variant<std::unique_ptr<ConntrackMonitor>, std::string> open();
    ~ConntrackMonitor();
    ConntrackMonitor(const ConntrackMonitor&) = delete;
    ConntrackMonitor& operator=(const ConntrackMonitor&) = delete;

    // The two descriptors events come on: TCP connections that finished,
    // and connections conntrack forgot.
    std::array<int, 2> eventDescriptors() const;

    enum class ReadResult : std::uint8_t { read, nothing, overrun, failed };
    // One read of events from each descriptor without waiting. `overrun`:
    // events were lost, and only a dump tells which connections are still
    // there.
    ReadResult readEvents(const std::function<void(const ConnectionEvent&)>& onEvent);
    // Every connection of the table; false when the dump failed.
    bool dump(const std::function<void(const ConnectionState&)>& onConnection);
    std::optional<ConnectionCounters> counters(const ConnectionKey& key);

private:
    ConntrackMonitor(mnl_socket* finishes, mnl_socket* ends, mnl_socket* queries);
    bool request(nlmsghdr* message, const std::function<void(const nlmsghdr*)>& onReply);

    // Updates, filtered in the kernel down to TCP connections in a closing
    // state: the others (every handshake step of every connection) would
    // wake the daemon for nothing while their programs wait to connect.
    mnl_socket* finishes_;
    mnl_socket* ends_;
    mnl_socket* queries_;
    std::uint32_t sequence_ = 0;
    // The reading thread's own.
    std::vector<char> eventBuffer_;
};

// Conntrack counts bytes only while accounting is on, and only for
// connections that began after it was turned on. Turns it on in the calling
// thread's namespace and gives what it was, to be put back at the end.
std::optional<bool> enableAccounting();
void restoreAccounting(bool enabled);

}  // namespace brackenfold::platform::netfilter_filter
