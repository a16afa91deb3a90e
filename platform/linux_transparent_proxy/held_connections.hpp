#pragma once

// Programs' connections to port 443 held until the proxy's own connection to
// the same destination has an answer, so that a connection through the proxy
// succeeds, fails and times out as the direct one would: a client trying
// several addresses (IPv6 first, then IPv4) moves on from a dead one as it
// would without the proxy, instead of being handed a connection that only
// fails once it sends.
//
// Each program's first SYN waits in the table's queue while the proxy
// connects. Connected: the SYN goes on to the redirect, and the accepted
// connection takes the proxy's connection over (`claim`). Refused or
// unreachable: the SYN is answered as the destination's network answered
// (a reset, an ICMP unreachable). No answer: the SYN is dropped, and the
// program times out as it would have. A SYN sent again while its connection
// is still being made is dropped, not made twice. Where the proxy cannot make
// a connection of its own (no descriptor to spare), the SYN goes on unheld,
// and its connection waits in the listener's queue as any other then does.
//
// Every SYN waiting holds one descriptor of its user's share, so the queue,
// as long as the whole budget, always has room: one user's connections to
// an address that never answers fill that user's share and no more, and the
// user's next ones are refused as any flow past its share is.

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/linux_transparent_proxy/descriptor_budget.hpp"
#include "platform/linux_transparent_proxy/flow_owners.hpp"
#include "platform/linux_transparent_proxy/pass_through.hpp"
#include "platform/netfilter_filter/queue_socket.hpp"

namespace brackenfold::platform::linux_transparent_proxy {

// How the proxy's connection ended, and so how the program's SYN is answered.
enum class HeldAnswer : std::uint8_t { connect, reset, hostUnreachable, networkUnreachable, prohibited, silence };

// The answer a program gets for the proxy's connect ending with `error`.
HeldAnswer answerFor(const std::error_code& error);

class HeldConnections final : public std::enable_shared_from_this<HeldConnections> {
public:
    // A connection made for a program that never came for it is closed
    // after this long: its SYN was let go, so the program's connection
    // arrives within moments unless the program is gone.
    static constexpr auto claimDeadline = std::chrono::seconds(5);
    // How often made connections are checked for that, and connections
    // still being made for programs that gave up.
    static constexpr auto sweepInterval = std::chrono::seconds(1);

    struct Setup {
        asio::io_context& io;
        int networkNamespace;
        PrepareSocket prepare;
        // Takes descriptors from the user's share, making room as the
        // listener does; called without this layer's lock held.
        std::function<std::optional<DescriptorBudget::Lease>(uid_t, std::size_t)> lease;
        FlowOwners& owners;
        // How many SYNs the queue holds: the descriptors `lease` can give.
        std::uint32_t queueLength;
    };

    // Binds the queue in the namespace; the sentence says why not.
    static std::variant<std::shared_ptr<HeldConnections>, std::string> open(Setup setup);
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // Reads the queue from here on.
    void start();
    // Closes every connection it holds and stops reading; what is still
    // queued the kernel drops with the queue, and programs send it again.
    void stop();

    // The proxy's connection from `program` to `destination`, made already;
    // absent when none was made, and on every later call.
    std::optional<asio::ip::tcp::socket> claim(const asio::ip::tcp::endpoint& program,
                                               const asio::ip::tcp::endpoint& destination);

private:
    using Key = std::pair<asio::ip::tcp::endpoint, asio::ip::tcp::endpoint>;
    struct Attempt {
        asio::ip::tcp::socket socket;
        // Tells this attempt from a later one for the same program socket.
        std::uint64_t number = 0;
        bool connected = false;
        // The SYN that waits for the outcome; absent once it has its verdict.
        std::optional<std::uint32_t> held;
        std::chrono::steady_clock::time_point since;
        DescriptorBudget::Lease lease;
    };

    HeldConnections(Setup setup, std::shared_ptr<netfilter_filter::QueueSocket> queue);

    void read();
    void held(std::uint32_t packetId, const Key& key, uid_t user);
    void connected(const Key& key, std::uint64_t number, const std::error_code& error);
    void answer(std::uint32_t packetId, HeldAnswer answer);
    void sweep();
    void scheduleSweep();

    Setup setup_;
    const std::shared_ptr<netfilter_filter::QueueSocket> queue_;
    asio::posix::stream_descriptor readable_;
    asio::steady_timer sweeper_;

    std::mutex mutex_;
    bool stopped_ = false;
    std::uint64_t attemptsMade_ = 0;
    std::map<Key, Attempt> attempts_;
};

}  // namespace brackenfold::platform::linux_transparent_proxy
