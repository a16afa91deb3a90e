#include "platform/linux_code_identity/ping_sockets.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using Address = std::array<std::uint8_t, 16>;

struct PingSocket {
    Address localAddress{};
    std::uint16_t identifier = 0;
    Address remoteAddress{};
    SocketIdentity identity;
};

template <typename Number>
std::optional<Number> numberIn(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "<address>:<port>" as the kernel prints it: the address as 32-bit words
// in hexadecimal, each the value the machine holds in memory, so that
// copying the words back gives the bytes in network order.
std::optional<std::pair<Address, std::uint16_t>> endpointIn(std::string_view field, std::size_t words) {
    const auto colon = field.find(':');
    if (colon != words * 8) return std::nullopt;
    Address address{};
    for (std::size_t word = 0; word < words; ++word) {
        const auto value = numberIn<std::uint32_t>(field.substr(word * 8, 8), 16);
        if (!value) return std::nullopt;
        std::memcpy(address.data() + word * 4, &*value, 4);
    }
    const auto port = numberIn<std::uint16_t>(field.substr(colon + 1), 16);
    if (!port) return std::nullopt;
    return std::pair{address, *port};
}

// One line of the table: slot, local end, remote end, state, queues,
// timer, retransmits, user, timeout, inode, and more.
std::optional<PingSocket> pingSocketOfLine(std::string_view line, std::size_t words) {
    std::istringstream fields{std::string(line)};
    std::string slot, localEnd, remoteEnd, state, queues, timer, retransmits, user, timeout, inodeText;
    if (!(fields >> slot >> localEnd >> remoteEnd >> state >> queues >> timer >> retransmits >> user >> timeout >>
          inodeText)) {
        return std::nullopt;
    }
    const auto local = endpointIn(localEnd, words);
    const auto remote = endpointIn(remoteEnd, words);
    const auto uid = numberIn<std::uint32_t>(user, 10);
    const auto inode = numberIn<std::uint64_t>(inodeText, 10);
    if (!local || !remote || !uid || !inode) return std::nullopt;
    return PingSocket{.localAddress = local->first,
                      .identifier = local->second,
                      .remoteAddress = remote->first,
                      .identity = {.inode = *inode, .uid = *uid}};
}

}  // namespace

bool isEchoRequest(const SocketEndpoints& endpoints) {
    return (endpoints.family == AF_INET && endpoints.protocol == IPPROTO_ICMP) ||
           (endpoints.family == AF_INET6 && endpoints.protocol == IPPROTO_ICMPV6);
}

SocketLookup pingSocketIn(std::string_view table, const SocketEndpoints& endpoints) {
    const std::size_t words = endpoints.family == AF_INET6 ? 4 : 1;
    constexpr Address unspecified{};
    std::optional<SocketIdentity> found;
    while (!table.empty()) {
        const auto end = std::min(table.find('\n'), table.size());
        const auto socket = pingSocketOfLine(table.substr(0, end), words);
        table.remove_prefix(std::min(end + 1, table.size()));
        // An inode of 0: the socket is on its way out, and nobody holds it.
        if (!socket || socket->identifier != endpoints.localPort || socket->identity.inode == 0) continue;
        if (socket->remoteAddress != unspecified && socket->remoteAddress != endpoints.remoteAddress) continue;
        if (socket->localAddress != unspecified && socket->localAddress != endpoints.localAddress) continue;
        // Sockets that all set SO_REUSEADDR may share an identifier, bound
        // or not: which of them sent cannot be told.
        if (found) return {.failed = true};
        found = socket->identity;
    }
    return {.socket = found};
}

SocketLookup lookUpPingSocket(const SocketEndpoints& endpoints) {
    // The kernel writes the table a page per read and walks it from its
    // start for each page, so reading it takes time growing with the square
    // of the ping sockets: 8 ms for 1,000, over half a second for 20,000,
    // which any user may open. One thread reads it at a time, and gives up
    // past this long; either way the packet is held back for its retry, and
    // the queue threads, which ask here, are never held up for longer.
    constexpr auto readingBudget = std::chrono::milliseconds(50);
    static std::mutex reading;
    const std::unique_lock oneAtATime(reading, std::try_to_lock);
    if (!oneAtATime) return {.failed = true};
    // The thread's own: a reading thread may have entered another namespace
    // than the process's first thread.
    const char* path = endpoints.family == AF_INET6 ? "/proc/thread-self/net/icmp6" : "/proc/thread-self/net/icmp";
    const paths::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return {.failed = true};
    const auto deadline = std::chrono::steady_clock::now() + readingBudget;
    std::string table;
    std::array<char, 16384> chunk{};
    while (true) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || std::chrono::steady_clock::now() > deadline) return {.failed = true};
        if (got == 0) break;
        table.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return pingSocketIn(table, endpoints);
}

}  // namespace brackenfold::platform::linux_code_identity
