#pragma once

// Socket ownership on Linux: the kernel's socket-diagnostics netlink
// interface gives the inode of the socket behind a tuple, procfs gives the
// process holding that inode. Both answers are cached, because a netlink
// round trip costs about 0.1 ms and a procfs scan several milliseconds.

#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "core/capture/monotonic_clock.hpp"
#include "core/capture/socket_owners.hpp"

namespace nerit::capture {

class SockDiagOwners final : public SocketOwners {
public:
    static constexpr std::size_t capacity = 8192;

    // The netlink socket belongs to the network namespace of the calling
    // thread. Gives the system's reason when it cannot be opened.
    static std::variant<std::unique_ptr<SockDiagOwners>, std::string> open(
        std::shared_ptr<const MonotonicClock> clock, std::string proc_root = "/proc");
    ~SockDiagOwners() override;

    SockDiagOwners(const SockDiagOwners&) = delete;
    SockDiagOwners& operator=(const SockDiagOwners&) = delete;

    // SocketOwners
    std::optional<SocketOwner> owner(const SocketTuple& tuple) override;
    void forget(const SocketTuple& tuple) override;

private:
    struct TupleKey {
        bool tcp = true;
        std::array<std::uint8_t, 16> local{};
        std::array<std::uint8_t, 16> remote{};
        std::uint16_t local_port = 0;
        std::uint16_t remote_port = 0;
        bool v4 = true;
        friend bool operator==(const TupleKey&, const TupleKey&) = default;
    };
    struct TupleKeyHash {
        std::size_t operator()(const TupleKey& key) const noexcept;
    };
    struct Cached {
        std::optional<SocketOwner> owner;
        // The socket the owner was found for.
        std::uint64_t inode = 0;
        // When the kernel is asked again: whether the socket is still the
        // same one (a UDP socket closes without a packet to show it), or,
        // for a missing answer, whether there is one now.
        MonotonicInstant check_at;
    };

    static TupleKey key_of(const SocketTuple& tuple);

    SockDiagOwners(int netlink, std::shared_ptr<const MonotonicClock> clock, std::string proc_root);

    std::optional<std::uint64_t> socket_inode(const SocketTuple& tuple);
    std::optional<std::int32_t> inode_owner(std::uint64_t inode);

    int netlink_;
    std::uint32_t sequence_ = 0;
    std::shared_ptr<const MonotonicClock> clock_;
    std::string proc_root_;
    std::unordered_map<TupleKey, Cached, TupleKeyHash> tuples_;
    std::unordered_map<std::uint64_t, std::int32_t> inodes_;
    std::optional<MonotonicInstant> last_scan_;
};

}  // namespace nerit::capture
