/*
 * Sends a state text as one datagram to a Unix socket. notifyServiceManager takes the address from
 * the environment and leaves its checking to sendServiceNotice, which opens a fresh socket for
 * each notice.
 */
#include "platform/privileged/service_readiness.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::privileged {

bool sendServiceNotice(std::string_view address, std::string_view state) {
    // Zeroed, so a copied path already has its terminating NUL.
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // An abstract name has no terminating NUL: its length is the address's.
    const bool abstract = !address.empty() && address.front() == '@';
    if (!abstract && (address.empty() || address.front() != '/')) return false;
    // "/run/n" counts 7 bytes with its NUL; "@abc" counts 4, the '@' later becoming the leading
    // NUL that marks an abstract name. A trailing NUL there would be part of the name and reach a
    // different socket.
    const std::size_t pathBytes = abstract ? address.size() : address.size() + 1;
    if (pathBytes > sizeof(socketAddress.sun_path)) return false;
    std::memcpy(socketAddress.sun_path, address.data(), address.size());
    if (abstract) socketAddress.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathBytes);

    const paths::UniqueFd socketFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd) return false;
    const ssize_t sent = ::sendto(socketFd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&socketAddress), length);
    return sent == static_cast<ssize_t>(state.size());
}

bool notifyServiceManager(std::string_view state) {
    const char* const address = std::getenv("NOTIFY_SOCKET");
    if (address == nullptr) return false;
    return sendServiceNotice(address, state);
}

}  // namespace brackenfold::platform::privileged
