#include "platform/linux_transparent_proxy/kernel_pipe.hpp"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace brackenfold::platform::linux_transparent_proxy {
namespace {

constexpr int pipeCapacity = 1 << 19;
// More than a pipe holds: each call moves whatever fits.
constexpr std::size_t spliceLimit = std::size_t{1} << 20;

std::error_code lastError() { return {errno, std::generic_category()}; }

// splice(2) into a socket whose peer has gone raises SIGPIPE (it has no
// MSG_NOSIGNAL), which would end the whole proxy: hold the signal back on
// this thread for the call and take away the one it raised. A call that
// moved some pages before the peer went returns what it moved and still
// raises it, so a signal a short call left is taken too.
ssize_t spliceWithoutSigpipe(int from, int to, std::size_t length) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    (void)pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t moved = ::splice(from, nullptr, to, nullptr, length, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    const int error = errno;
    // A call that moved everything it was given met no broken pipe: only a
    // short or failed one asks whether it left a signal.
    const bool whole = moved >= 0 && static_cast<std::size_t>(moved) == length;
    sigset_t pending;
    if (!whole && !sigismember(&before, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return moved;
}

}  // namespace

std::optional<KernelPipe> KernelPipe::make() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
    // A pipe of the default 64 KiB takes two system calls per 64 KiB and
    // leaves a single connection at a third of direct loopback throughput;
    // 512 KiB passes half. It holds pages only while the receiver is slower
    // than the sender. Where the process may not grow pipes, the default
    // still works.
    (void)::fcntl(ends[1], F_SETPIPE_SZ, pipeCapacity);
    return KernelPipe(paths::UniqueFd(ends[0]), paths::UniqueFd(ends[1]));
}

SpliceOutcome KernelPipe::takeFrom(int socket) {
    while (true) {
        const ssize_t moved =
            ::splice(socket, nullptr, writeEnd_.get(), nullptr, spliceLimit, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            held_ += static_cast<std::size_t>(moved);
            return {SpliceStep::moved, {}};
        }
        if (moved == 0) return {SpliceStep::ended, {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return {SpliceStep::wouldBlock, {}};
        if (errno == EINVAL && held_ == 0) return {SpliceStep::refused, lastError()};
        return {SpliceStep::failed, lastError()};
    }
}

SpliceOutcome KernelPipe::giveTo(int socket) {
    while (true) {
        const ssize_t moved = spliceWithoutSigpipe(readEnd_.get(), socket, held_);
        if (moved > 0) {
            held_ -= static_cast<std::size_t>(moved);
            return {SpliceStep::moved, {}};
        }
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && errno == EAGAIN) return {SpliceStep::wouldBlock, {}};
        return {SpliceStep::failed, moved < 0 ? lastError() : std::make_error_code(std::errc::broken_pipe)};
    }
}

}  // namespace brackenfold::platform::linux_transparent_proxy
