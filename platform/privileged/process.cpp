/*
 * Starts a child with posix_spawn, collects its output through a pipe and reaps it. runProcess
 * prepares the file actions, argument vector and environment, then collectUntilExit polls the
 * child's exit and the pipe together until the child ends or the deadline passes. waitFor then
 * turns the wait status into the result. A result returned before the spawn succeeds keeps its
 * default ending, notStarted.
 */
#include "platform/privileged/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths/unique_fd.hpp"

extern char** environ;

namespace brackenfold::platform::privileged {
namespace {

using paths::UniqueFd;
using Clock = std::chrono::steady_clock;

// Caps what is kept, not what is read: readAvailable drains the pipe beyond this, so a talkative
// child does not block on a full pipe.
constexpr std::size_t outputLimit = 64 * 1024;

// The pointers refer into `texts`, which must stay alive and unchanged until the spawn call is
// done. The closing null marks the end of the vector, as exec requires; an empty `texts` gives
// just that null.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Owns the spawn attributes and file actions for one spawn.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
        // The caller's thread may block signals or ignore SIGPIPE (Qt does);
        // the child starts with the defaults.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same attributes and actions twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// Reaps the child, so it does not stay a zombie. exitStatus is set for a normal exit only and
// otherwise keeps its -1; a failing waitpid is reported as signalled too.
void waitFor(pid_t pid, ProcessResult& result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.ending = ProcessResult::Ending::signalled;
            return;
        }
    }
    if (WIFEXITED(status)) {
        result.ending = ProcessResult::Ending::exited;
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.ending = ProcessResult::Ending::signalled;
    }
}

// Appends what is readable now; false at the end of the stream or on an error.
bool readAvailable(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // With 65,000 bytes held, room is 536, so a read of 4,096 adds 536 and drops the rest.
            // Once the limit is reached room is 0 and reading goes on.
            const auto room = outputLimit - std::min(output.size(), outputLimit);
            output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // An empty but open pipe gives EAGAIN and so true; a read of 0 means every write end is
        // closed and gives false. This needs a non-blocking descriptor, or the loop would hang in
        // read.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Collects output until the child exits or the deadline passes. False on timeout.
bool collectUntilExit(pid_t pid, int outputFd, const std::optional<Clock::time_point>& deadline, std::string& output) {
    // A pidfd becomes readable when the process exits, which lets one poll watch the exit beside
    // the output. If it cannot be opened, the end of the output is the only sign left.
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool outputOpen = outputFd >= 0;
    for (;;) {
        pollfd watched[2];
        nfds_t count = 0;
        if (exitFd) watched[count++] = pollfd{exitFd.get(), POLLIN, 0};
        if (outputOpen) watched[count++] = pollfd{outputFd, POLLIN, 0};
        if (count == 0) return true;  // Nothing to watch: the caller waits.

        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            // The cast drops fractions, so 0.4 ms left counts as 0 and ends the wait. The time
            // left is worked out again each round, so neither output nor an interrupted poll
            // extends the deadline.
            if (left.count() <= 0) return false;
            waitMs = static_cast<int>(left.count());
        }
        const int ready = ::poll(watched, count, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (ready == 0) return false;
        for (nfds_t index = 0; index < count; ++index) {
            if (watched[index].revents == 0) continue;
            if (watched[index].fd == outputFd) {
                outputOpen = readAvailable(outputFd, output);
            } else {
                // Exited: take what it left in the pipe, but do not wait for
                // descendants that may hold the pipe open.
                if (outputOpen) readAvailable(outputFd, output);
                return true;
            }
        }
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    ProcessResult result;
    if (arguments.empty()) return result;

    SpawnSetup setup;
    UniqueFd outputRead;
    UniqueFd outputWrite;
    if (options.captureOutput) {
        int ends[2];
        // Close-on-exec keeps both pipe ends out of the new program; the dup2 action makes a
        // standard output without that flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) return result;
        outputRead = UniqueFd(ends[0]);
        outputWrite = UniqueFd(ends[1]);
        ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
        ::posix_spawn_file_actions_adddup2(&setup.actions_, outputWrite.get(), STDOUT_FILENO);
    }
    if (!options.inheritInput) {
        ::posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (options.quietErrors) {
        ::posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    // argv needs writable char pointers, so the arguments are copied rather than cast from const.
    std::vector<std::string> argumentTexts = arguments;
    const auto argv = pointersTo(argumentTexts);
    std::vector<std::string> environmentTexts = options.environment.value_or(std::vector<std::string>{});
    const auto envp = pointersTo(environmentTexts);
    char* const* childEnvironment = options.environment ? envp.data() : environ;

    pid_t pid = 0;
    const int spawned =
        options.searchPath
            ? ::posix_spawnp(&pid, argv[0], &setup.actions_, &setup.attributes_, argv.data(), childEnvironment)
            : ::posix_spawn(&pid, argv[0], &setup.actions_, &setup.attributes_, argv.data(), childEnvironment);
    // The child has its own copy by now. With this end still open here, the pipe would never
    // report its end.
    outputWrite.reset();
    if (spawned != 0) return result;

    std::optional<Clock::time_point> deadline;
    if (options.timeout) deadline = Clock::now() + *options.timeout;
    // The kill comes before the wait, which could otherwise last as long as the child. timedOut is
    // set last because waitFor writes its own ending, normally signalled; output collected up to
    // then is kept.
    if (!collectUntilExit(pid, outputRead.get(), deadline, result.output)) {
        ::kill(pid, SIGKILL);
        waitFor(pid, result);
        result.ending = ProcessResult::Ending::timedOut;
        return result;
    }
    waitFor(pid, result);
    return result;
}

}  // namespace brackenfold::platform::privileged
