#pragma once

// Reading and writing the ends of real loopback connections in the
// framework's tests.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace brackenfold::platform::linux_transparent_proxy::loopback_io {

// Everything the socket gives before its end; the error number when it ends
// with one instead.
struct Received {
    std::string bytes;
    int error = 0;
};

inline Received readToEnd(int socket) {
    Received received;
    std::vector<char> chunk(1 << 16);
    while (true) {
        const ssize_t got = ::read(socket, chunk.data(), chunk.size());
        if (got > 0) {
            received.bytes.append(chunk.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) received.error = errno;
        return received;
    }
}

inline bool writeAll(int socket, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t wrote = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace brackenfold::platform::linux_transparent_proxy::loopback_io
