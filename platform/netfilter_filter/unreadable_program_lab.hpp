#pragma once

// A program whose process the daemon cannot read, for the root-only tests:
// a forked copy of the test whose main thread ends first, so that procfs
// shows the program that runs on neither its executable nor its
// descriptors. Test support only.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>

#include "platform/netfilter_filter/netfilter_lab.hpp"

// glibc's own name for clone. The thread checker wraps `clone` for making a
// copy of the process and hands the new task its function through the
// caller's stack, which a thread sharing that memory finds overwritten once
// the caller goes on; these tests make threads of their own with it.
extern "C" int __clone(int (*function)(void*), void* stack, int flags, void* argument, ...);

namespace brackenfold::platform::netfilter_filter::lab {

struct ConnectingAlone {
    sockaddr_in address{};
    // How long it waits for the connection.
    long waitMilliseconds = 0;
};

// The second thread of that copy. Once the main thread is gone it tries to
// connect to the address for the time given, and ends the program with 0
// when it did. It shares the copy's memory without a thread library of its
// own: system calls only.
__attribute__((no_sanitize("address", "thread", "undefined"))) inline int connectAlone(void* what) {
    const auto& connecting = *static_cast<const ConnectingAlone*>(what);
    for (int look = 0; look < 500; ++look) {
        std::array<char, 512> stat{};
        const long file = ::syscall(SYS_openat, AT_FDCWD, "/proc/self/stat", O_RDONLY | O_CLOEXEC);
        const long length = file < 0 ? -1 : ::syscall(SYS_read, file, stat.data(), stat.size() - 1);
        if (file >= 0) ::syscall(SYS_close, file);
        // The state after the command name is the main thread's.
        const char* end = length > 0 ? std::strrchr(stat.data(), ')') : nullptr;
        if (end != nullptr && end[1] == ' ' && end[2] == 'Z') break;
        const timespec pause{.tv_sec = 0, .tv_nsec = 10'000'000};
        ::syscall(SYS_nanosleep, &pause, nullptr);
    }
    const long socket = ::syscall(SYS_socket, AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::syscall(SYS_connect, socket, &connecting.address, sizeof(sockaddr_in));
    pollfd writable{static_cast<int>(socket), POLLOUT, 0};
    int error = 1;
    socklen_t size = sizeof error;
    if (::syscall(SYS_poll, &writable, 1, connecting.waitMilliseconds) == 1) {
        ::syscall(SYS_getsockopt, socket, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    ::syscall(SYS_exit_group, error == 0 ? 0 : 1);
    return 1;
}

// That program, connecting to `port` of the namespace's address; run as
// user `uid`, root when 0.
inline std::optional<Child> connectingWithoutItsMainThread(std::uint16_t port, long waitMilliseconds, uid_t uid = 0) {
    static std::array<char, 64 * 1024> stack;
    static ConnectingAlone connecting;
    connecting = {.address = socketAddress(port), .waitMilliseconds = waitMilliseconds};
    return Child::fork([uid] {
        if (uid != 0 && !becomeUser(uid)) return 3;
        constexpr int thread = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
        if (__clone(connectAlone, stack.data() + stack.size(), thread, &connecting) < 0) return 2;
        ::syscall(SYS_exit, 0);
        return 2;
    });
}

}  // namespace brackenfold::platform::netfilter_filter::lab
