/*
 * Runs a program in a given network namespace with a fixed environment, and collects its output,
 * its error text and its exit status within a time limit. The parent prepares everything that
 * allocates memory, forks, and then polls two pipes until both reach their end or the deadline
 * passes. Finally it reaps the child, so no zombie is left behind.
 */
#include "platform/netfilter_filter/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

// Tested before a chunk is added, so a text can exceed this by less than one buffer: at 1048575
// bytes another 4096 still fit. Later output is read and dropped, because a child facing a full
// pipe would block.
constexpr std::size_t outputLimit = 1 << 20;

// The pointers refer into `texts`, which must outlive them unchanged. The closing null pointer is
// the end mark `execve` needs.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& arguments, int namespaceFd, int timeoutSeconds) {
    CommandResult result;
    if (arguments.empty()) return result;
    // `execve` takes non-const pointers, hence the copies. They are made before the fork, as the
    // child must not allocate.
    std::vector<std::string> argumentCopies = arguments;
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    const auto argv = pointersTo(argumentCopies);
    const auto envp = pointersTo(environment);

    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return result;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. A child that cannot
        // get into the namespace must not run in another.
        if (!enterNetworkNamespace(namespaceFd)) ::_exit(126);
        // The child gets an empty standard input, so it cannot wait for or consume the parent's.
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(output[1], 1) < 0 || ::dup2(errors[1], 2) < 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    // The parent's write ends are closed by now; while they were open, the reads below would never
    // see the end of the streams.
    if (child < 0) {
        ::close(output[0]);
        ::close(errors[0]);
        return result;
    }

    // A steady clock keeps changes of the system time from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::array<pollfd, 2> streams{pollfd{output[0], POLLIN, 0}, pollfd{errors[0], POLLIN, 0}};
    std::array<std::string*, 2> into{&result.output, &result.errors};
    bool timedOut = false;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t got = ::read(streams[i].fd, buffer.data(), buffer.size());
            if (got > 0 && into[i]->size() < outputLimit) into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                ::close(streams[i].fd);
                // `poll` ignores negative descriptors, and the loop ends once both are negative.
                streams[i].fd = -1;
            }
        }
    }
    for (const auto& stream : streams) {
        if (stream.fd >= 0) ::close(stream.fd);
    }
    // The kill comes before the wait, which would otherwise last as long as the child does.
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // After a timeout or a death by signal, `exitStatus` keeps its initial value.
    if (!timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace brackenfold::platform::netfilter_filter
